#include "gis/raster_write.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace stelvar::gis {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string GdalReason() {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? message : "GDAL neuvedl důvod";
}

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error("Chyba - " + text); }

// A name beside `path` no other run uses, with the ending the driver wants.
std::string TemporaryBeside(const std::string& path, const std::string& ending) {
  static std::atomic<unsigned> serial{0};
  const fs::path target(path);
  // Appended piece by piece: GCC 12 at -O3 takes "." + text for an overlapping copy.
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(serial++);
  name += ".part";
  name += ending;
  return (target.parent_path() / name).string();
}

void Remove(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The folder of `path` exists and may be written.
void CheckFolder(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
  std::error_code error;
  if (!fs::is_directory(folder, error)) Fail("složka " + folder.string() + " neexistuje, " + path + " nezapsán");
  if (access(folder.c_str(), W_OK) != 0)
    Fail("do složky " + folder.string() + " nelze zapisovat, " + path + " nezapsán");
}

// The raster's geotransform and reference system, as the layout's.
void Place(GDALDataset& dataset, const RasterLayout& layout) {
  double transform[6];
  std::copy(layout.transform.begin(), layout.transform.end(), transform);
  dataset.SetGeoTransform(transform);
  if (!layout.crs.empty()) {
    OGRSpatialReference crs;
    if (crs.SetFromUserInput(layout.crs.c_str()) != OGRERR_NONE) {
      Fail("souřadnicový systém " + layout.crs + " GDAL nezná");
    }
    dataset.SetSpatialRef(&crs);
  }
}

// Puts the finished `from` under the name `to`.
void Publish(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) {
    Remove(from);
    Fail("soubor " + to + " nelze zapsat: " + error.message());
  }
}

struct DatasetClose {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetClose>;

// Closes a raster being written: its last tiles go out then, and a full
// disk shows there.
bool Closed(Dataset dataset) {
  CPLErrorReset();
  dataset->FlushCache(true);
  dataset.reset();
  return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
}

class GdalRaster final : public RasterWriter {
 public:
  explicit GdalRaster(const RasterLayout& layout) : layout_(layout) {
    CheckFolder(layout.path);
    if (layout.format == RasterFormat::Jpeg && layout.bits == 16) {
      Fail("JPEG unese jen 8bitové snímky, 16bitový výstup uložte jako .tif nebo .png");
    }
    GDALAllRegister();
    // The block cache holds tiles waiting to be compressed: a few tiles a
    // core, not a share of the machine's memory.
    GDALSetCacheMax64(std::int64_t{256} << 20);
    // Everything the reader needs is in the file itself or its world file:
    // no .aux.xml beside it.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (tiff == nullptr) Fail("GDAL nemá ovladač GTiff");

    // A PNG or JPEG is copied at the end from a GeoTIFF drawn tile by tile,
    // since neither can be written in tiles.
    const bool direct = layout.format == RasterFormat::GeoTiff;
    bands_ = layout.channels + (layout.format == RasterFormat::Jpeg ? 0 : 1);
    stage_ = TemporaryBeside(layout.path, ".tif");
    CPLStringList options;
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", "256");
    options.SetNameValue("BLOCKYSIZE", "256");
    options.SetNameValue("COMPRESS", "DEFLATE");
    options.SetNameValue("PREDICTOR", "2");
    options.SetNameValue("ZLEVEL", direct ? "6" : "1");
    options.SetNameValue("NUM_THREADS", "ALL_CPUS");
    options.SetNameValue("BIGTIFF", "IF_SAFER");
    if (layout.channels == 3) options.SetNameValue("PHOTOMETRIC", "RGB");
    if (layout.format == RasterFormat::Png) options.SetNameValue("ALPHA", "YES");
    CPLErrorReset();
    dataset_.reset(tiff->Create(stage_.c_str(), static_cast<int>(layout.width), static_cast<int>(layout.height), bands_,
                                layout.bits == 16 ? GDT_UInt16 : GDT_Byte, options.List()));
    if (!dataset_) Fail("rastr " + layout.path + " nelze vytvořit: " + GdalReason());
    if (direct) Describe(*dataset_);
  }

  ~GdalRaster() override {
    if (finished_) return;
    dataset_.reset();
    Remove(stage_);
    if (!copy_.empty()) Remove(copy_);
  }

  void Write(const rectify::Tile& tile) override {
    const std::size_t cells = static_cast<std::size_t>(tile.width) * static_cast<std::size_t>(tile.height);
    CPLErr status = CE_None;
    if (tile.bits == 16) {
      buffer16_.resize(cells * static_cast<std::size_t>(bands_));
      Interleave(tile, tile.values16.data(), buffer16_.data(), std::uint16_t{65535});
      status = dataset_->RasterIO(GF_Write, static_cast<int>(tile.column), static_cast<int>(tile.row), tile.width,
                                  tile.height, buffer16_.data(), tile.width, tile.height, GDT_UInt16, bands_, nullptr,
                                  2 * bands_, 2 * bands_ * tile.width, 2, nullptr);
    } else {
      buffer8_.resize(cells * static_cast<std::size_t>(bands_));
      Interleave(tile, tile.values8.data(), buffer8_.data(), std::uint8_t{255});
      status = dataset_->RasterIO(GF_Write, static_cast<int>(tile.column), static_cast<int>(tile.row), tile.width,
                                  tile.height, buffer8_.data(), tile.width, tile.height, GDT_Byte, bands_, nullptr,
                                  bands_, bands_ * tile.width, 1, nullptr);
    }
    if (status != CE_None) Fail("rastr " + layout_.path + " nelze zapsat: " + GdalReason());
  }

  void Finish() override {
    CPLErrorReset();
    if (layout_.format == RasterFormat::GeoTiff) {
      if (!Closed(std::move(dataset_))) Fail("rastr " + layout_.path + " nelze dokončit: " + GdalReason());
      Publish(stage_, layout_.path);
    } else {
      const char* driverName = layout_.format == RasterFormat::Png ? "PNG" : "JPEG";
      GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
      if (driver == nullptr) Fail(std::string("GDAL nemá ovladač ") + driverName);
      copy_ = TemporaryBeside(layout_.path, fs::path(layout_.path).extension().string());
      CPLStringList options;
      if (layout_.format == RasterFormat::Jpeg) options.SetNameValue("QUALITY", "92");
      Dataset copy(driver->CreateCopy(copy_.c_str(), dataset_.get(), FALSE, options.List(), nullptr, nullptr));
      if (!copy || !Closed(std::move(copy))) Fail("rastr " + layout_.path + " nelze zapsat: " + GdalReason());
      dataset_.reset();
      Remove(stage_);
      // The world file first: a picture under its name is then always placed.
      const std::string ending = Lower(fs::path(layout_.path).extension().string());
      const std::string world = fs::path(layout_.path).replace_extension(ending == ".png" ? ".pgw" : ".jgw").string();
      const std::string worldStage = TemporaryBeside(world, ".tmp");
      {
        std::ofstream out(worldStage, std::ios::binary);
        out << WorldFileText(layout_.transform);
        out.close();
        if (!out) {
          Remove(worldStage);
          Fail("soubor " + world + " nelze zapsat");
        }
      }
      Publish(worldStage, world);
      Publish(copy_, layout_.path);
    }
    finished_ = true;
  }

 private:
  template <typename T>
  void Interleave(const rectify::Tile& tile, const T* values, T* out, T full) const {
    const std::size_t cells = tile.mask.size();
    const int n = tile.channels;
    for (std::size_t cell = 0; cell < cells; ++cell) {
      T* o = out + cell * static_cast<std::size_t>(bands_);
      const T* v = values + cell * static_cast<std::size_t>(n);
      for (int k = 0; k < n; ++k) o[k] = v[k];
      if (bands_ > n) {
        const std::uint8_t m = tile.mask[cell];
        o[n] = layout_.format == RasterFormat::Png ? (m == rectify::kCellFilled ? full : T{0}) : static_cast<T>(m);
      }
    }
  }

  void Describe(GDALDataset& dataset) const {
    Place(dataset, layout_);
    for (int b = 1; b <= layout_.channels; ++b) dataset.GetRasterBand(b)->SetNoDataValue(0);
    if (bands_ > layout_.channels) {
      GDALRasterBand* mask = dataset.GetRasterBand(bands_);
      mask->SetDescription("mask");
      mask->SetMetadataItem("CODES", "0 outside the photograph or the model, 1 hidden by the terrain, 255 filled");
    }
    if (layout_.facadePixelSize) {
      std::ostringstream size, perCentimetre;
      size.precision(17);
      size << *layout_.facadePixelSize;
      perCentimetre.precision(17);
      perCentimetre << 0.01 / *layout_.facadePixelSize;
      dataset.SetMetadataItem("PIXEL_SIZE_M", size.str().c_str());
      dataset.SetMetadataItem("TIFFTAG_XRESOLUTION", perCentimetre.str().c_str());
      dataset.SetMetadataItem("TIFFTAG_YRESOLUTION", perCentimetre.str().c_str());
      dataset.SetMetadataItem("TIFFTAG_RESOLUTIONUNIT", "3");
    }
  }

  RasterLayout layout_;
  int bands_ = 0;
  std::string stage_, copy_;
  Dataset dataset_;
  bool finished_ = false;
  std::vector<std::uint8_t> buffer8_;
  std::vector<std::uint16_t> buffer16_;
};

// The precision raster: one Float32 band, written directly as a GeoTIFF.
class PrecisionRaster final : public rectify::PrecisionOutput {
 public:
  explicit PrecisionRaster(const RasterLayout& layout) : path_(layout.path) {
    if (rectify::RasterFormatOf(layout.path) != RasterFormat::GeoTiff) {
      Fail("přesnost ortofota se ukládá jen jako GeoTIFF (.tif, .tiff): " + layout.path + " nezapsán");
    }
    CheckFolder(layout.path);
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (tiff == nullptr) Fail("GDAL nemá ovladač GTiff");
    stage_ = TemporaryBeside(layout.path, ".tif");
    CPLStringList options;
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", "256");
    options.SetNameValue("BLOCKYSIZE", "256");
    options.SetNameValue("COMPRESS", "DEFLATE");
    // The floating-point predictor: neighbouring sigmas differ in their last bits.
    options.SetNameValue("PREDICTOR", "3");
    options.SetNameValue("NUM_THREADS", "ALL_CPUS");
    options.SetNameValue("BIGTIFF", "IF_SAFER");
    CPLErrorReset();
    dataset_.reset(tiff->Create(stage_.c_str(), static_cast<int>(layout.width), static_cast<int>(layout.height), 1,
                                GDT_Float32, options.List()));
    if (!dataset_) Fail("rastr " + layout.path + " nelze vytvořit: " + GdalReason());
    Place(*dataset_, layout);
    GDALRasterBand* band = dataset_->GetRasterBand(1);
    band->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
    band->SetDescription("sigma");
    band->SetMetadataItem("UNIT", "m");
    band->SetMetadataItem("MEANING",
                          "the larger horizontal sigma of the cell's ground point mapped from the photograph");
  }

  ~PrecisionRaster() override {
    if (finished_) return;
    dataset_.reset();
    Remove(stage_);
  }

  bool Write(const rectify::PrecisionTile& tile, std::string& error) noexcept override {
    CPLErrorReset();
    // RasterIO takes a non-const buffer, even to write it.
    buffer_.assign(tile.sigma.begin(), tile.sigma.end());
    const CPLErr status = dataset_->GetRasterBand(1)->RasterIO(
        GF_Write, static_cast<int>(tile.column), static_cast<int>(tile.row), tile.width, tile.height, buffer_.data(),
        tile.width, tile.height, GDT_Float32, 0, 0, nullptr);
    if (status == CE_None) return true;
    error = "Chyba - rastr " + path_ + " nelze zapsat: " + GdalReason();
    return false;
  }

  bool Finish(std::string& error) noexcept override {
    try {
      if (!Closed(std::move(dataset_))) Fail("rastr " + path_ + " nelze dokončit: " + GdalReason());
      Publish(stage_, path_);
      finished_ = true;
      return true;
    } catch (const std::exception& e) {
      error = e.what();
    }
    return false;
  }

  void Withdraw() noexcept override {
    if (finished_) Remove(path_);
  }

 private:
  std::string path_, stage_;
  Dataset dataset_;
  bool finished_ = false;
  std::vector<float> buffer_;
};

}  // namespace

std::string WorldFileText(const std::array<double, 6>& t) {
  std::ostringstream out;
  out.precision(17);
  // The world file places the centre of the top-left pixel.
  out << t[1] << '\n'
      << t[4] << '\n'
      << t[2] << '\n'
      << t[5] << '\n'
      << t[0] + 0.5 * t[1] + 0.5 * t[2] << '\n'
      << t[3] + 0.5 * t[4] + 0.5 * t[5] << '\n';
  return out.str();
}

std::unique_ptr<RasterWriter> CreateRaster(const RasterLayout& layout) { return std::make_unique<GdalRaster>(layout); }

namespace {

class WriterOutput final : public rectify::TileOutput {
 public:
  explicit WriterOutput(std::unique_ptr<RasterWriter> writer) : writer_(std::move(writer)) {}
  bool Write(const rectify::Tile& tile, std::string& error) noexcept override {
    return Guarded([&] { writer_->Write(tile); }, error);
  }
  bool Finish(std::string& error) noexcept override {
    return Guarded([&] { writer_->Finish(); }, error);
  }

 private:
  template <typename Step>
  static bool Guarded(const Step& step, std::string& error) noexcept {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "Chyba - rastr nelze zapsat";
    }
    return false;
  }
  std::unique_ptr<RasterWriter> writer_;
};

}  // namespace

std::unique_ptr<rectify::PrecisionOutput> OpenPrecisionOutput(const RasterLayout& layout, std::string& error) {
  try {
    return std::make_unique<PrecisionRaster>(layout);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Chyba - rastr nelze vytvořit";
  }
  return nullptr;
}

std::unique_ptr<rectify::TileOutput> OpenTileOutput(const RasterLayout& layout, std::string& error) {
  try {
    return std::make_unique<WriterOutput>(CreateRaster(layout));
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Chyba - rastr nelze vytvořit";
  }
  return nullptr;
}

}  // namespace stelvar::gis
