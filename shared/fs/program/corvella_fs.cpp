// corvella_fs <workspace>: the file helper. One JSON request per line on standard input, one
// reply per line on standard output, every path kept inside the workspace.
#include <unistd.h>

#include "fs/operations.h"

int main(int argc, char** argv) {
  return fs::fs_server_main(argc, argv, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
