#pragma once
// The link moved to sms/link/ with its engine, jobs and scheduler; callers still include it here.
#include "sms/link/ModemLink.h"
