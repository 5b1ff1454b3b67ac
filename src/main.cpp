#include "lib/startup.hpp"

int main() {
    brindle::run();
}
