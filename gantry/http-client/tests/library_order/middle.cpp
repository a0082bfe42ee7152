// Fixture library: needs the leaf.
extern "C" int order_fixture_leaf();

extern "C" int order_fixture_middle() {
  return order_fixture_leaf() + 1;
}
