#include "high/x.h"
