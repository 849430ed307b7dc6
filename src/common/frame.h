// quorel: everything an entry point or a worker needs from the frame.
#ifndef QUOREL_COMMON_FRAME_H
#define QUOREL_COMMON_FRAME_H

#include "common/conversion.h"
#include "common/failure.h"
#include "common/list_access.h"
#include "common/matrix_checks.h"
#include "common/results.h"

#endif
