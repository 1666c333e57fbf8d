// lumaro: the desktop application.
#include "desktop/run.hpp"

int main(int argc, char** argv) { return lumaro::run(argc, argv); }
