#include <gtest/gtest.h>

#include "pane_ui/markdown.hpp"
