#include "tests/high/y.h"
#include "high/x.h"
#include <QObject>
