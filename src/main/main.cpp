// corvella_gantry, the agent process the add-in starts: see corvella/main/entry.h.
#include "corvella/main/entry.h"

int main(int argc, char** argv) {
  corvella_gantry::entry::run(argc, argv);
}
