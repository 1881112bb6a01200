// The yardstick: the least a C++ program can do with the same dialogue,
// read one integer and print two lines.

#include <iostream>

int main()
{
    int limit = 0;
    std::cin >> limit;
    std::cout << "N1: " << 6 << '\n' << "N2: " << limit << '\n';
    return 0;
}
