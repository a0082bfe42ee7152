// Fixture library: needs nothing of the tree.
extern "C" int order_fixture_leaf() {
  return 1;
}
