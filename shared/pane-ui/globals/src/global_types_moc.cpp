// The moc's output of the globals' classes (global_types.hpp), compiled apart: it is most of the
// moc's output of this library (about 13 s of a 20 s compile, the Qt bindable properties' meta
// calls), and the target's other moc output and sources share little with it. Listed last among
// the library's sources, it compiles in a unity batch of its own.
#include "pane_ui/moc_global_types.cpp"
