#pragma once
// Data > Upload: its steps are the core's (unit/UploadSteps.h); the failure
// end of an exchange is FailUpload (link/Exchange.h).

#include "unit/UploadSteps.h"
