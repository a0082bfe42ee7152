// Fixture library: needs the middle and, directly too, the leaf.
extern "C" int order_fixture_leaf();
extern "C" int order_fixture_middle();

extern "C" int order_fixture_top() {
  return order_fixture_middle() + order_fixture_leaf();
}
