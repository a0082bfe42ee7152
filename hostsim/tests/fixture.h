// A small deck for the tests: one presentation "Deck.pptx" with two slides; slide 1 holds two
// rectangles (ids 2 and 3), slide 2 one oval (id 2).
#pragma once

#include <gtest/gtest.h>

#include "call.h"
#include "hostsim/host.h"
#include "hostsim/testing.h"

namespace hostsim::testing {

class DeckTest : public ::testing::Test {
 protected:
  DeckTest() {
    pres = &host.new_presentation("Deck.pptx");
    slide1 = &host.add_slide(*pres);
    slide2 = &host.add_slide(*pres);
    ShapeSpec a;
    a.left = 10;
    a.top = 20;
    a.width = 100;
    a.height = 50;
    a.text = "first";
    box1 = &host.add_shape(*slide1, a);
    ShapeSpec b = a;
    b.left = 200;
    b.text = "second";
    box2 = &host.add_shape(*slide1, b);
    ShapeSpec o;
    o.auto_shape_type = mso::ShapeOval;
    oval = &host.add_shape(*slide2, o);
    app = host.application();
  }

  oleauto::ComPtr<IDispatch> shape(Shape& s) { return host.dispatch_for(s); }

  Host host;
  Presentation* pres = nullptr;
  Slide* slide1 = nullptr;
  Slide* slide2 = nullptr;
  Shape* box1 = nullptr;
  Shape* box2 = nullptr;
  Shape* oval = nullptr;
  oleauto::ComPtr<IDispatch> app;
};

}  // namespace hostsim::testing
