/*
 * Renders circular targets seen at an angle into a grey image and stores it as 8- or 16-bit
 * samples. The work is done on one row-major array of doubles, in parts of the full scale, that
 * passes through fixed stages: background, targets, uneven light, blur, noise, block quantisation
 * and rounding to levels. The order matters, since noise added before the blur would be smoothed
 * away with the edges. Pixel (i, j) covers the square from (i, j) to (i + 1, j + 1), so its centre
 * lies at i + 0.5, j + 0.5, and target centres use the same coordinates.
 */
#include "measure/synthetic_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace stelvar::testing {

namespace {

// The share of pixel (i, j) inside the ellipse, from 8 x 8 samples (4 x 4
// for large targets, whose edge pixels are few beside their area).
double Coverage(const SyntheticTarget& t, int i, int j, int samples) {
  // Tilting shortens one axis only: diameter 20 seen at 60 degrees gives half axes 10 and 5.
  const double a = 0.5 * t.diameter, b = 0.5 * t.diameter * std::cos(t.tilt);
  const double c = std::cos(t.azimuth), s = std::sin(t.azimuth);
  int inside = 0;
  for (int sj = 0; sj < samples; ++sj) {
    for (int si = 0; si < samples; ++si) {
      // Samples sit in the middle of their cells, at 1/16, 3/16 .. 15/16 of the pixel for 8
      // samples, so they favour no side and do not shift the centre.
      const double dx = i + (si + 0.5) / samples - t.x, dy = j + (sj + 0.5) / samples - t.y;
      const double u = dx * c + dy * s;   // along the minor axis
      const double v = -dx * s + dy * c;  // along the major axis
      if (u * u / (b * b) + v * v / (a * a) <= 1) ++inside;
    }
  }
  return static_cast<double>(inside) / (samples * samples);
}

// A two-dimensional Gaussian is the product of two one-dimensional ones, so a pass along the rows
// into tmp and a pass along the columns back into image give the full blur.
void Blur(std::vector<double>& image, int w, int h, double sigma) {
  if (sigma <= 0) return;
  // The kernel is cut at four standard deviations: sigma 0.7 gives r = 3 and seven weights.
  const int r = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> kernel(static_cast<std::size_t>(2 * r + 1));
  double sum = 0;
  for (int k = -r; k <= r; ++k)
    sum += kernel[static_cast<std::size_t>(k + r)] = std::exp(-0.5 * k * k / (sigma * sigma));
  // Weights that sum to 1 leave an even area at its level in spite of the cut tails.
  for (double& k : kernel) k /= sum;
  std::vector<double> tmp(image.size());
  auto at = [&](const std::vector<double>& img, int i, int j) {
    // Positions beyond the border take the nearest edge pixel, so the image does not darken
    // towards its edges.
    return img[static_cast<std::size_t>(std::clamp(j, 0, h - 1)) * static_cast<std::size_t>(w) +
               static_cast<std::size_t>(std::clamp(i, 0, w - 1))];
  };
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      double v = 0;
      for (int k = -r; k <= r; ++k) v += kernel[static_cast<std::size_t>(k + r)] * at(image, i + k, j);
      tmp[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] = v;
    }
  }
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      double v = 0;
      for (int k = -r; k <= r; ++k) v += kernel[static_cast<std::size_t>(k + r)] * at(tmp, i, j + k);
      image[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] = v;
    }
  }
}

// JPEG's loss: each 8 x 8 block's DCT coefficients rounded to steps that
// grow with the frequency (as its luminance tables do), levels of 8 bits.
void JpegLike(std::vector<double>& image, int w, int h, double step) {
  double basis[8][8];
  for (int u = 0; u < 8; ++u) {
    for (int x = 0; x < 8; ++x) {
      // These factors give each basis row unit length, which lets the same table serve the forward
      // and the inverse transform.
      basis[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    }
  }
  // Only whole blocks are processed; a width of 203 leaves its last 3 columns unchanged.
  for (int by = 0; by + 8 <= h; by += 8) {
    for (int bx = 0; bx + 8 <= w; bx += 8) {
      double block[8][8], coef[8][8];
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // The block is scaled to 8-bit levels, the unit of step, whatever depth the image is
          // stored in.
          block[y][x] =
              255 *
              image[static_cast<std::size_t>(by + y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(bx + x)];
        }
      }
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
          double sum = 0;
          for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) sum += basis[v][y] * basis[u][x] * block[y][x];
          }
          // With step 10 the lowest frequency is rounded to multiples of 10 and the highest, u = v
          // = 7, to multiples of 80. Coefficients smaller than half their step vanish.
          const double q = step * (1 + 0.5 * (u + v));
          coef[v][u] = q * std::round(sum / q);
        }
      }
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          double sum = 0;
          for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) sum += basis[v][y] * basis[u][x] * coef[v][u];
          }
          image[static_cast<std::size_t>(by + y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(bx + x)] =
              sum / 255;
        }
      }
    }
  }
}

}  // namespace

SyntheticImage RenderTargets(const SyntheticScene& scene) {
  const int w = scene.width, h = scene.height;
  std::vector<double> image(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      image[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] = scene.background;
    }
  }
  for (const SyntheticTarget& t : scene.targets) {
    // The extra pixel covers edge pixels that are only partly inside: centre 50.3 and diameter 20
    // visit columns 39 to 61. The loop limits clip targets that reach over the border.
    const double r = 0.5 * t.diameter + 1;
    const int samples = t.diameter > 40 ? 4 : 8;
    for (int j = std::max(0, static_cast<int>(t.y - r)); j <= std::min(h - 1, static_cast<int>(t.y + r)); ++j) {
      for (int i = std::max(0, static_cast<int>(t.x - r)); i <= std::min(w - 1, static_cast<int>(t.x + r)); ++i) {
        const double share = Coverage(t, i, j, samples);
        double& p = image[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)];
        // Half covered, a pixel goes from 0.15 to 0.5 for a target level of 0.85. Where targets
        // overlap, the level approaches the target's without passing it.
        p += share * (scene.target - p);
      }
    }
  }
  if (scene.gradient != 0) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        // The factor is 1 at the middle of the width. With gradient 0.001 and width 200 the first
        // column is multiplied by 0.9005.
        image[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] *=
            1 + scene.gradient * (i + 0.5 - 0.5 * w);
      }
    }
  }
  Blur(image, w, h, scene.blur);
  std::mt19937_64 random(scene.seed);
  std::normal_distribution<double> normal(0, scene.noise);
  if (scene.noise > 0) {
    // Values are drawn in row order from the seeded generator, so a repeated run with the same
    // library gives the same noise.
    for (double& p : image) p += normal(random);
  }
  if (scene.jpegStep > 0) JpegLike(image, w, h, scene.jpegStep);
  SyntheticImage out;
  out.width = w;
  out.height = h;
  out.bits = scene.bits;
  out.channels = scene.channels;
  const double full = scene.bits == 16 ? 65535 : 255;
  const std::size_t bytesPerSample = scene.bits == 16 ? 2 : 1;
  out.bytes.resize(image.size() * static_cast<std::size_t>(scene.channels) * bytesPerSample);
  for (std::size_t k = 0; k < image.size(); ++k) {
    // Noise and block quantisation can push a value outside 0..1; clamping keeps the conversion to
    // an unsigned integer in range.
    const double level = std::clamp(std::round(image[k] * full), 0.0, full);
    for (int c = 0; c < scene.channels; ++c) {
      // Channels are interleaved: pixel 10, channel 2 of a 16-bit RGB image starts at byte (10 * 3
      // + 2) * 2 = 64.
      const std::size_t at =
          (k * static_cast<std::size_t>(scene.channels) + static_cast<std::size_t>(c)) * bytesPerSample;
      if (scene.bits == 16) {
        const auto v = static_cast<std::uint16_t>(level);
        // Copying the bytes keeps the native order without treating the byte buffer as an array of
        // 16-bit integers.
        std::memcpy(&out.bytes[at], &v, 2);
      } else {
        out.bytes[at] = static_cast<std::uint8_t>(level);
      }
    }
  }
  return out;
}

}  // namespace stelvar::testing
