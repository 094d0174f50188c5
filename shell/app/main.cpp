#include "shell/application.h"

int main(int argc, char** argv) { return RunVistrl(argc, argv); }
