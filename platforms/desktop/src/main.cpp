#include "run.hpp"

int main(int argc, char** argv)
{
    sablo::desktop::run(argc, argv);
}
