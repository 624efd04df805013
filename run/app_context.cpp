#include "run/app_context.h"
