// Compiled by a build test, into no program: a call of a function that
// answers a Status, once with its result handled or explicitly discarded and
// once (with DROP_THE_STATUS) dropped, which must not compile.
#include "platform/status.h"

Status Work(int n) { return n < 0 ? kStatusFileError : kStatusOk; }

int Caller(int n)
{
#ifdef DROP_THE_STATUS
    Work(n);
    return 0;
#else
    const Status s = Work(n);
    (void)Work(n + 1);
    return s < 0 ? 1 : 0;
#endif
}
