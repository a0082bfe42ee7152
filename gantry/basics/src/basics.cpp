// The basics library's anchor: keeps the library non-empty while its modules are added.
namespace gantry_basics {
int basics_anchor = 0;
}
