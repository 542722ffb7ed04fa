// The kernel's count of bytes a TCP socket received. Apart from the guard:
// the count is declared only in the kernel's own header, which cannot stand
// beside the C library's <netinet/tcp.h> that the HTTP library includes.

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

std::uint64_t ReceivedBytes(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return 0;
    return info.tcpi_bytes_received;
}
