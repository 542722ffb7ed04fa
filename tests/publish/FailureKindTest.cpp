// Failures sorted by kind: the kind decides whether a unit is tried again.

#include <gtest/gtest.h>

#include <cerrno>

#include "publish/ReadoutOutcome.h"

TEST(FailureKind, ErrorsSortIntoKindsAndOnlyPassingOnesAreRetried)
{
    using K = TUnitErrorKind;
    using F = TFailureKind;
    using R = TRetry;
    struct TCase {
        TUnitErrorKind Error;
        int Errno;
        bool Answered;
        TFailureKind Expected;
        TRetry Retry;
    } const cases[] = {
        {K::CannotOpenPort, EBUSY, false, F::PortBusy, R::Again},
        {K::CannotOpenPort, ECONNREFUSED, false, F::Refused, R::Again},
        {K::CannotOpenPort, EHOSTUNREACH, false, F::Unreachable, R::Again},
        {K::CannotOpenPort, ETIMEDOUT, false, F::Unreachable, R::Again},
        // A serial server that hangs up while the port is opened (busy with
        // another client, restarting) is as passing as one that refuses.
        {K::CannotOpenPort, ECONNRESET, false, F::Lost, R::Again},
        {K::CannotOpenPort, ECONNABORTED, false, F::Lost, R::Again},
        {K::CannotOpenPort, EPIPE, false, F::Lost, R::Again},
        {K::CannotOpenPort, ENOENT, false, F::PortMissing, R::Never},
        {K::CannotOpenPort, EACCES, false, F::Permission, R::Never},
        {K::CannotOpenPort, EPERM, false, F::Permission, R::Never},
        {K::CannotOpenPort, EIO, false, F::CannotOpen, R::Never},
        {K::NoPort, 0, false, F::PortMissing, R::Never},
        {K::CommunicationFailed, 0, false, F::NoAnswer, R::Again},
        // A silent unit fails the check's exchange before it ever answered.
        {K::UploadError, ETIMEDOUT, false, F::NoAnswer, R::Again},
        {K::UploadError, 0, true, F::UploadError, R::Once},
        {K::Interrupted, 0, true, F::Interrupted, R::Never},
        {K::CannotWriteFile, ENOSPC, true, F::CannotWrite, R::Never},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.Error)) + " errno " + std::to_string(c.Errno));
        const TFailureKind kind = ClassifyFailure({c.Error, std::uint32_t(c.Errno), ""}, c.Answered);
        EXPECT_STREQ(FailureKindName(kind), FailureKindName(c.Expected));
        EXPECT_EQ(RetryOf(kind), c.Retry);
        EXPECT_EQ(MayPass(kind), c.Retry == R::Again);
    }
}
