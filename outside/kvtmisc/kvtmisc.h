// The utility library: everything at once, for callers that use several of its parts.
#pragma once

#include "outside/kvtmisc/banking.h"
#include "outside/kvtmisc/basescript.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/kvtmisc/settings.h"
#include "outside/kvtmisc/text.h"
