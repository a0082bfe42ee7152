/*
 * Paints simulated windows through GDI and compares single pixels of the composed desktop, then
 * sends pictures through the PNG encoder and decoder. Window tests derive from the fixture, whose
 * constructor installs the desk before a window is made. The PNG tests work in a scratch directory
 * that goes away with the fixture, and the one that needs a screen installs a desk of its own.
 * Pixels are 32-bit values, alpha in the top byte, then red, green and blue already multiplied by
 * alpha.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "desk_fixture.h"

namespace desktop::testing {
namespace {

class CompositorTest : public DeskTest {
 protected:
  // Fills the window's surface with one premultiplied colour.
  void fill(HWND w, std::uint32_t pixel) {
    RECT r{};
    GetClientRect(w, &r);
    // A client rectangle starts at (0, 0), so right and bottom are its width and height.
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(r.right) * r.bottom, pixel);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biWidth = r.right;
    // A negative height makes the rows run from the top down.
    info.bmiHeader.biHeight = -r.bottom;
    info.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(w);
    SetDIBitsToDevice(dc, 0, 0, r.right, r.bottom, 0, 0, 0, r.bottom, bits.data(), &info,
                      DIB_RGB_COLORS);
    ReleaseDC(w, dc);
  }
};

constexpr std::uint32_t screen = 0xFF000000;
constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t green = 0xFF00FF00;
constexpr std::uint32_t blue = 0xFF0000FF;

TEST_F(CompositorTest, windows_are_drawn_in_z_order_with_children_clipped_to_their_parents) {
  HWND back = top({0, 0, 60, 60});
  HWND front = top({40, 40, 100, 100});         // made later: on top
  // Child coordinates count from the parent: 40 + 50 puts it at 90 to 130 on the screen. The
  // parent ends at 100, so blue shows from 90 to 99 and (100, 100) is bare screen.
  HWND inner = child(front, {50, 50, 90, 90});  // reaches past its parent
  HWND hidden = top({0, 0, 10, 10}, 0);
  fill(back, red);
  fill(front, green);
  fill(inner, blue);
  // White would show at (5, 5) if a window without WS_VISIBLE were drawn; the probe there expects
  // red.
  fill(hidden, 0xFFFFFFFF);

  Image shot = desk.compose({0, 0, 120, 120});
  struct Probe {
    int x, y;
    std::uint32_t expected;
  };
  for (Probe p : {Probe{5, 5, red}, Probe{45, 45, green}, Probe{59, 59, green}, Probe{95, 95, blue},
                  Probe{99, 99, blue}, Probe{100, 100, screen}, Probe{89, 45, green},
                  Probe{110, 5, screen}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(shot.at(p.x, p.y), p.expected);
  }

  // With size and position kept, only the z-order changes. Both windows cover (45, 45), so the
  // one-pixel picture tells which is on top.
  SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(desk.compose({45, 45, 46, 46}).at(0, 0), red);
  ShowWindow(front, SW_HIDE);
  EXPECT_EQ(desk.compose({95, 95, 96, 96}).at(0, 0), screen);  // the child goes with it
}

TEST_F(CompositorTest, layered_windows_blend_and_ordinary_ones_are_opaque) {
  HWND back = top({0, 0, 10, 10});
  HWND glass = top({0, 0, 10, 5}, WS_VISIBLE, WS_EX_LAYERED);
  HWND plain = top({0, 5, 10, 10});
  fill(back, 0xFF0000FF);
  fill(glass, premultiplied(255, 0, 0, 128));  // half red
  fill(plain, premultiplied(0, 255, 0, 128));  // alpha ignored: shows as stored
  Image shot = desk.compose({0, 0, 10, 10});
  // Half red is stored as 0x80800000. Over blue that leaves 255 * 127 / 255 = 0x7F of the blue
  // beside the 0x80 of red.
  EXPECT_EQ(shot.at(1, 1), 0xFF80007F);
  EXPECT_EQ(shot.at(1, 7), 0xFF008000);
}

TEST_F(CompositorTest, compose_covers_any_area_and_a_fresh_window_is_transparent_black) {
  desk.set_screen_color(0xFF202020);
  HWND w = top({1900, 1000, 2000, 1300});  // past the monitor
  fill(w, red);
  // The picture's origin is (1890, 1290), so x 5, 15 and 115 are screen columns 1895, 1905 and
  // 2005: left of the window, inside it and right of it.
  Image shot = desk.compose({1890, 1290, 2010, 1310});
  EXPECT_EQ(shot.at(5, 5), 0xFF202020u);
  EXPECT_EQ(shot.at(15, 5), red);
  EXPECT_EQ(shot.at(115, 5), 0xFF202020u);
  HWND fresh = top({0, 0, 2, 2});
  EXPECT_EQ(desk.window_image(fresh)->at(1, 1), 0u);
  EXPECT_EQ(desk.compose().width, 1920);
}

TEST(ImageTest, premultiplying_and_blending_round_to_nearest) {
  EXPECT_EQ(premultiplied(255, 128, 0, 255), 0xFFFF8000u);
  EXPECT_EQ(premultiplied(255, 255, 255, 0), 0u);
  // 200 * 128 / 255 = 100.4 gives 0x64, 50.2 gives 0x32 and 25.1 gives 0x19. The way back is not
  // exact: 100 * 255 / 128 = 199.2, so red returns as 199.
  EXPECT_EQ(premultiplied(200, 100, 50, 128), 0x80643219u);
  EXPECT_EQ(straight(0x80643219u), (Rgba{199, 100, 50, 128}));
  // With alpha zero there is no colour to divide out; the answer is the default Rgba.
  EXPECT_EQ(straight(0u), Rgba{});
  EXPECT_EQ(blend_over(0x80800000u, 0xFF0000FFu), 0xFF80007Fu);
  EXPECT_EQ(blend_over(0u, 0xFF123456u), 0xFF123456u);
  EXPECT_EQ(blend_over(0xFF654321u, 0xFF123456u), 0xFF654321u);
}

class PngTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("desktop-png-" + std::to_string(getpid()));
  PngTest() { std::filesystem::create_directories(dir); }
  ~PngTest() override { std::filesystem::remove_all(dir); }
};

TEST_F(PngTest, a_picture_comes_back_from_its_png_file) {
  Image image(3, 2);
  image.at(0, 0) = 0xFFFF0000;
  image.at(1, 0) = 0xFF00FF00;
  image.at(2, 0) = 0xFF0000FF;
  image.at(0, 1) = 0x00000000;
  image.at(1, 1) = premultiplied(10, 20, 30, 255);
  image.at(2, 1) = premultiplied(200, 100, 50, 128);
  auto file = dir / "round.png";
  ASSERT_TRUE(write_png(image, file).has_value());
  auto back = read_png(file);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->width, 3);
  ASSERT_EQ(back->height, 2);
  // The sixth pixel is left out: PNG stores colours not multiplied by alpha, so a half-transparent
  // one is converted twice and may shift by one.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(back->pixels[i], image.pixels[i]) << i;
  // Half-transparent pixels come back within rounding.
  Rgba was = straight(image.at(2, 1));
  Rgba is = straight(back->at(2, 1));
  EXPECT_EQ(is.a, 128);
  EXPECT_NEAR(is.r, was.r, 1);
  EXPECT_NEAR(is.g, was.g, 1);
}

TEST_F(PngTest, the_screen_is_written_as_png) {
  SimDesktop desk;
  install(&desk);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Plain";
  RegisterClassExW(&wc);
  // The window covers columns and rows 2 and 3, so (3, 3) is its last pixel and (4, 3) the first
  // beside it.
  HWND w = CreateWindowExW(0, u"Plain", u"", WS_POPUP | WS_VISIBLE, 2, 2, 2, 2, nullptr, nullptr,
                           nullptr, nullptr);
  std::vector<std::uint32_t> bits(4, 0xFF336699);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biWidth = 2;
  // A positive height means rows from the bottom up, which makes no difference with four equal
  // pixels.
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biBitCount = 32;
  HDC dc = GetDC(w);
  SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, bits.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(w, dc);
  auto file = dir / "screen.png";
  ASSERT_TRUE(write_png(desk.compose({0, 0, 6, 5}), file).has_value());
  install(nullptr);
  auto back = read_png(file);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->width, 6);
  EXPECT_EQ(back->height, 5);
  EXPECT_EQ(back->at(3, 3), 0xFF336699u);
  EXPECT_EQ(back->at(4, 3), 0xFF000000u);
}

TEST_F(PngTest, a_new_picture_is_private_to_the_user) {
  const auto file = dir / "private.png";
  ASSERT_TRUE(write_png(Image(2, 2, 0xFF000000u), file).has_value());
  // The mask drops the special bits and leaves read, write and execute for owner, group and
  // others; the result has to be mode 0600.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PngTest, failures_name_the_file) {
  auto missing = read_png(dir / "missing.png");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("missing.png"), std::string::npos);
  // The directories are not there, and writing is expected to fail rather than create them.
  auto nowhere = write_png(Image(1, 1), dir / "no" / "such" / "dir.png");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_NE(nowhere.error().find("dir.png"), std::string::npos);
  EXPECT_FALSE(write_png(Image(), dir / "empty.png").has_value());
  std::FILE* junk = std::fopen((dir / "junk.png").c_str(), "wb");
  std::fputs("not a picture", junk);
  std::fclose(junk);
  EXPECT_FALSE(read_png(dir / "junk.png").has_value());
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1) is all ones when the bit shifted out is 1 and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(ImageTest, decoding_refuses_pictures_too_large_before_reading_them) {
  auto bytes = encode_png(Image(1, 1, 0xFF000000));
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(decode_png(*bytes).has_value());
  // IHDR's width and height sit after the signature, the length and the type.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      (*bytes)[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The width is at 8 + 4 + 4 = 16 and the height at 20.
  put32(16, 5000);
  put32(20, 5000);
  // The checksum covers the type and the 13 data bytes, 17 in all from offset 12, and follows them
  // at 29. With the old one left in place, the header could be refused as damaged before its size
  // mattered.
  put32(29, crc32(bytes->data() + 12, 17));
  auto huge = decode_png(*bytes);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "PNG: the picture is too large");
}

}  // namespace
}  // namespace desktop::testing
