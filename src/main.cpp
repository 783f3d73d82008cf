#include <iostream>

int main() {
    std::cerr << "zib: the game is not playable yet\n";
    return 1;
}
