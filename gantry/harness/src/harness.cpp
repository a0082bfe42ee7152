// The harness library's anchor: keeps the library non-empty while its modules are added.
namespace gantry_harness {
int harness_anchor = 0;
}
