#include <cstdio>

int main()
{
    // The application shell is not built yet: say so instead of pretending to start.
    std::fputs("vistrl: the application shell is not built yet; only the engine libraries and their tests exist.\n",
               stderr);
    return 1;
}
