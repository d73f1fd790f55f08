#include <cstdio>

int main()
{
    std::fputs("Varnick: the application is not built yet; nothing to start.\n", stderr);
    return 1;
}
