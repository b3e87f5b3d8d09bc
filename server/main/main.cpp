#include "server/main/server_main.h"

int main(int argc, char** argv) { return server_main(argc, argv); }
