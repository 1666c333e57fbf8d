// lumaro: the desktop application.
#include "desktop/run.hpp"

int main() { return lumaro::run(); }
