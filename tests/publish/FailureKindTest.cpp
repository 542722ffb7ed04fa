// Failures sorted by kind: the kind decides whether a unit is tried again.

#include <gtest/gtest.h>

#include <cerrno>

#include "publish/ReadoutOutcome.h"

TEST(FailureKind, ErrorsSortIntoKindsAndOnlyPassingOnesAreRetried)
{
    using K = TUnitErrorKind;
    using F = TFailureKind;
    struct TCase {
        TUnitErrorKind Error;
        int Errno;
        bool Answered;
        TFailureKind Expected;
        bool Retried;
    } const cases[] = {
        {K::CannotOpenPort, EBUSY, false, F::PortBusy, true},
        {K::CannotOpenPort, ECONNREFUSED, false, F::Refused, true},
        {K::CannotOpenPort, EHOSTUNREACH, false, F::Unreachable, true},
        {K::CannotOpenPort, ETIMEDOUT, false, F::Unreachable, true},
        {K::CannotOpenPort, ENOENT, false, F::PortMissing, false},
        {K::CannotOpenPort, EACCES, false, F::Permission, false},
        {K::CannotOpenPort, EIO, false, F::CannotOpen, false},
        {K::NoPort, 0, false, F::PortMissing, false},
        {K::CommunicationFailed, 0, false, F::NoAnswer, true},
        // A silent unit fails the check's exchange before it ever answered.
        {K::UploadError, ETIMEDOUT, false, F::NoAnswer, true},
        {K::UploadError, 0, true, F::UploadError, false},
        {K::Interrupted, 0, true, F::Interrupted, false},
        {K::CannotWriteFile, ENOSPC, true, F::CannotWrite, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.Error)) + " errno " + std::to_string(c.Errno));
        const TFailureKind kind = ClassifyFailure({c.Error, std::uint32_t(c.Errno), ""}, c.Answered);
        EXPECT_STREQ(FailureKindName(kind), FailureKindName(c.Expected));
        EXPECT_EQ(MayPass(kind), c.Retried);
    }
}
