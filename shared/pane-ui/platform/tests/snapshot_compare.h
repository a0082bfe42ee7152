// A rendered picture against a committed one: a picture may differ by 2 per channel in at most
// 0.1 % of its pixels (antialiasing and font rasterising differ slightly between library builds).
// On failure the actual picture, the expected one and a difference map are written to `out_dir`.
// CORVELLA_UPDATE_SNAPSHOTS=1 writes the actual picture over the committed one instead, only on
// purpose, after a person looked.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>

namespace pane_snapshot {

// The pixels of two same-sized ARGB32 pictures with a channel off by more than 2, each marked red
// in `diff`.
inline qint64 differing_pixels(const QImage& actual, const QImage& expected, QImage& diff) {
  diff = QImage(actual.size(), QImage::Format_ARGB32);
  diff.fill(Qt::white);
  qint64 differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y);
      const QRgb e = expected.pixel(x, y);
      const int off = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
      if (off <= 2) continue;
      ++differing;
      diff.setPixel(x, y, qRgb(255, 0, 0));
    }
  }
  return differing;
}

inline void expect_matches(const QImage& rendered, const QString& expected_file,
                           const QString& out_dir, const QString& name) {
  const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
  if (std::getenv("CORVELLA_UPDATE_SNAPSHOTS") != nullptr) {
    QDir().mkpath(QFileInfo(expected_file).path());
    ASSERT_TRUE(actual.save(expected_file)) << expected_file.toStdString();
    GTEST_SKIP() << "wrote " << expected_file.toStdString();
  }
  QImage expected(expected_file);
  ASSERT_FALSE(expected.isNull()) << "no picture " << expected_file.toStdString();
  expected = expected.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(actual.size(), expected.size()) << name.toStdString();

  QImage diff;
  const qint64 differing = differing_pixels(actual, expected, diff);
  const qint64 allowed = qint64(actual.width()) * actual.height() / 1000;
  if (differing <= allowed) return;
  QDir().mkpath(out_dir);
  actual.save(out_dir + QStringLiteral("/") + name + QStringLiteral("-actual.png"));
  expected.save(out_dir + QStringLiteral("/") + name + QStringLiteral("-expected.png"));
  diff.save(out_dir + QStringLiteral("/") + name + QStringLiteral("-diff.png"));
  ADD_FAILURE() << name.toStdString() << ": " << differing << " pixels differ (at most " << allowed
                << "); pictures in " << out_dir.toStdString();
}

}  // namespace pane_snapshot
