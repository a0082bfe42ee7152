#include <gtest/gtest.h>

#include "pane_ui/composer.hpp"
