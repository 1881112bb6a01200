#include "screens.hpp"

int main()
{
    askLimit();
    drawNumbers();
    showNumbers();
    return 0;
}
