/*
 * Opens a serial line on a network target. It connects within the connect bound, then wraps the
 * socket in a raw TCP line, or in an RFC 2217 line that must first negotiate before the caller is
 * given it.
 */
#include "serial/NetworkLine.h"

#include "serial/NetworkConnection.h"
#include "serial/RawTcpLine.h"
#include "serial/Rfc2217Line.h"

int OpenNetworkLine(const TNetworkTarget& target, std::unique_ptr<TSerialLine>& line, std::string& reason,
                    const TNetworkBounds& bounds)
{
    line.reset();
    reason.clear();
    int fd = -1;
    if (int err = ConnectNetwork(target, bounds.ConnectMs, fd, reason))
        return err;
    if (target.Protocol == TNetworkTarget::TProtocol::RawTcp) {
        line = std::make_unique<TRawTcpLine>(fd, target, bounds);
        return 0;
    }
    auto rfc2217 = std::make_unique<TRfc2217Line>(fd, target, bounds);
    if (int err = rfc2217->Negotiate()) {
        reason = rfc2217->Reason();
        return err;
    }
    line = std::move(rfc2217);
    return 0;
}
