// The "new build" that the updater tests publish and install: it proves it runs by saying so.
#include <cstdio>

int main() {
    std::puts("Brindle test build");
    return 0;
}
