// What every test program runs with besides the environment its tests are registered with:
// the slides the simulated program saves are held to the schema's child order, so that a save
// a strict reader would call damaged fails the test that made it (and the programs it starts
// inherit the setting).
#include <cstdlib>

namespace {

const bool schema_order_checked = [] {
  ::setenv("HOSTSIM_CHECK_SCHEMA_ORDER", "1", 0);
  return true;
}();

}  // namespace
