#include "vtkTolmarFITSReader.h"

#include "BlockBuilder.h"
#include "BlockLayout.h"
#include "ExportStem.h"
#include "FileProbe.h"
#include "FileReport.h"
#include "HeaderListing.h"
#include "MeshFrame.h"
#include "NameUses.h"
#include "PluginLibraryPath.h"
#include "SafeNameMapper.h"
#include "ScanLogCapture.h"
#include "SkyReferenceScan.h"
#include "TimestepTimes.h"
#include "WarningCapture.h"

#include <DBOptionsAttributes.h>
#include <DatabasePluginLoader.h>
#include <GeneralDatabasePluginInfo.h>
#include <MDServerDatabasePluginInfo.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFileFormatInterface.h>
#include <avtGenericDatabase.h>
#include <avtMeshMetaData.h>

#include <vtkCompositeDataSet.h>
#include <vtkDataSet.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkIntArray.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkMultiProcessController.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkRectilinearGrid.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkStructuredGrid.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

vtkStandardNewMacro(vtkTolmarFITSReader);

namespace {
const char* const coordinatesName = "Coordinates";
const char* const undefinedPixelsName = "Undefined pixels";
const char* const tablesName = "Tables";
const char* const skyReferenceName = "Sky reference";
const char* const spectralScaleName = "Spectral scale";
const char* const resolutionName = "Resolution";
const char* const largestArrayName = "Largest array (MB)";
const char* const pieceName = "Piece";
const char* const placementName = "Placement";
const char* const skyFrameName = "Sky frame";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A slab's structured grid takes its place in the whole mesh's index space,
// from the extent the plug-in gives it, so that ParaView's parallel filters
// and writers see one partitioned grid. A grid whose size does not match the
// extent keeps its own.
void PlaceInWhole(vtkDataSet& grid) {
  auto* extent = vtkIntArray::SafeDownCast(grid.GetFieldData()->GetArray("PieceExtent"));
  if (!extent || extent->GetNumberOfValues() != 6)
    return;
  int wanted[6];
  for (int i = 0; i < 6; ++i)
    wanted[i] = extent->GetValue(i);
  int dimensions[3] = {0, 0, 0};
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(&grid))
    rectilinear->GetDimensions(dimensions);
  else if (auto* structured = vtkStructuredGrid::SafeDownCast(&grid))
    structured->GetDimensions(dimensions);
  else
    return;
  for (int a = 0; a < 3; ++a)
    if (wanted[2 * a + 1] - wanted[2 * a] + 1 != dimensions[a])
      return;
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(&grid))
    rectilinear->SetExtent(wanted);
  else
    vtkStructuredGrid::SafeDownCast(&grid)->SetExtent(wanted);
}
} // namespace

struct vtkTolmarFITSReader::Internals {
  std::vector<std::string> files;
  // Choices by index, texts as typed.
  int coordinates = 0;
  int undefinedPixels = 0;
  int tables = 0;
  std::string skyReference;
  std::string spectralScale = "1";
  std::string arrayName;
  std::string resolution = "Full";
  std::string largestArray = "1024";
  std::string placement = "Exact";
  int skyFrame = 0;
  // The piece ParaView last asked for: the read option "Piece" as K/N.
  int piece = 0;
  int pieces = 1;

  // What the database was built for: the files and options, as one text.
  std::string builtFor;
  bool built = false;

  // The loader must outlive everything the plug-in made.
  std::optional<DatabasePluginLoader> loader;
  std::unique_ptr<GeneralDatabasePluginInfo> general;
  std::unique_ptr<MDServerDatabasePluginInfo> info;
  std::unique_ptr<avtDatabase> database;
  avtFileFormatInterface* interface = nullptr;
  // The options as the plug-in declares them, with their choices.
  DBOptionsAttributes declared;

  // One time step per file.
  struct Step {
    std::string file;
    // The name of its dataset, as its export folder is named.
    std::string folder;
    std::unique_ptr<avtDatabaseMetaData> md;
    std::string scanLog;
    // Warnings already shown for this file.
    std::set<std::string> shown;
  };
  std::vector<Step> steps;
  // One block per mesh or curve name of all files, grouped as the export groups them.
  std::optional<BlockLayout> layout;
  // Whether a name's block is a curve's, by its first grid.
  std::map<std::string, bool> isCurve;
  // One per step, each grid's TimeValue as in the export.
  std::vector<double> times;
  // Whether ParaView gets them as time steps: a lone file without a time has none.
  bool timed = false;

  std::string Key() const {
    std::ostringstream key;
    for (const std::string& file : files)
      key << file << '\n';
    key << coordinates << '\n'
        << undefinedPixels << '\n'
        << tables << '\n'
        << skyReference << '\n'
        << spectralScale << '\n'
        << arrayName << '\n'
        << resolution << '\n'
        << largestArray << '\n'
        << placement << '\n'
        << skyFrame;
    return key.str();
  }

  std::string PieceText() const { return std::to_string(piece) + "/" + std::to_string(pieces); }
  // What a database read for the current piece is built for.
  std::string PieceKey() const { return Key() + '\n' + PieceText(); }

  void CloseDatabase() {
    steps.clear();
    layout.reset();
    isCurve.clear();
    times.clear();
    timed = false;
    interface = nullptr;
    database.reset();
    built = false;
  }

  ~Internals() {
    CloseDatabase();
    info.reset();
    general.reset();
    loader.reset();
  }
};

vtkTolmarFITSReader::vtkTolmarFITSReader() : internals(new Internals) {
  this->SetNumberOfInputPorts(0);
  // pvserver and pvbatch ask rank K of N for piece K of N: building for it
  // from the start spares each rank a second scan at its first read.
  if (vtkMultiProcessController* controller = vtkMultiProcessController::GetGlobalController())
    if (controller->GetNumberOfProcesses() > 1) {
      internals->piece = controller->GetLocalProcessId();
      internals->pieces = controller->GetNumberOfProcesses();
    }
}

vtkTolmarFITSReader::~vtkTolmarFITSReader() = default;

void vtkTolmarFITSReader::PrintSelf(ostream& os, vtkIndent indent) {
  this->Superclass::PrintSelf(os, indent);
  for (const std::string& file : internals->files)
    os << indent << "FileName: " << file << "\n";
  os << indent << "Coordinates: " << internals->coordinates << "\n"
     << indent << "UndefinedPixels: " << internals->undefinedPixels << "\n"
     << indent << "Tables: " << internals->tables << "\n"
     << indent << "SkyReference: " << internals->skyReference << "\n"
     << indent << "SpectralScale: " << internals->spectralScale << "\n"
     << indent << "ArrayName: " << internals->arrayName << "\n"
     << indent << "Resolution: " << internals->resolution << "\n"
     << indent << "LargestArray: " << internals->largestArray << "\n"
     << indent << "Placement: " << internals->placement << "\n"
     << indent << "SkyFrame: " << internals->skyFrame << "\n";
}

void vtkTolmarFITSReader::AddFileName(const char* name) {
  if (!name)
    return;
  internals->files.emplace_back(name);
  this->Modified();
}

void vtkTolmarFITSReader::RemoveAllFileNames() {
  if (internals->files.empty())
    return;
  internals->files.clear();
  this->Modified();
}

unsigned int vtkTolmarFITSReader::GetNumberOfFileNames() const {
  return static_cast<unsigned int>(internals->files.size());
}

const char* vtkTolmarFITSReader::GetFileName(unsigned int index) const {
  return index < internals->files.size() ? internals->files[index].c_str() : nullptr;
}

int vtkTolmarFITSReader::CanReadFile(const char* name) {
  if (!name)
    return 0;
  std::string file = Lower(name);
  for (const char* packed : {".gz", ".bz2", ".z", ".zip"})
    if (EndsWith(file, packed)) {
      file.resize(file.size() - std::string(packed).size());
      break;
    }
  for (const char* extension : {".fits", ".fit", ".fts", ".fz"})
    if (EndsWith(file, extension))
      return 1;
  return 0;
}

#define TOLMAR_CHOICE(Name, member)                                                                \
  void vtkTolmarFITSReader::Set##Name(int choice) {                                                \
    if (internals->member == choice)                                                               \
      return;                                                                                      \
    internals->member = choice;                                                                    \
    this->Modified();                                                                              \
  }                                                                                                \
  int vtkTolmarFITSReader::Get##Name() const {                                                     \
    return internals->member;                                                                      \
  }
TOLMAR_CHOICE(Coordinates, coordinates)
TOLMAR_CHOICE(UndefinedPixels, undefinedPixels)
TOLMAR_CHOICE(Tables, tables)
TOLMAR_CHOICE(SkyFrame, skyFrame)
#undef TOLMAR_CHOICE

#define TOLMAR_TEXT(Name, member)                                                                  \
  void vtkTolmarFITSReader::Set##Name(const char* text) {                                          \
    const std::string value = text ? text : "";                                                    \
    if (internals->member == value)                                                                \
      return;                                                                                      \
    internals->member = value;                                                                     \
    this->Modified();                                                                              \
  }                                                                                                \
  const char* vtkTolmarFITSReader::Get##Name() const {                                             \
    return internals->member.c_str();                                                              \
  }
TOLMAR_TEXT(SkyReference, skyReference)
TOLMAR_TEXT(SpectralScale, spectralScale)
TOLMAR_TEXT(ArrayName, arrayName)
TOLMAR_TEXT(Resolution, resolution)
TOLMAR_TEXT(LargestArray, largestArray)
TOLMAR_TEXT(Placement, placement)
#undef TOLMAR_TEXT

void vtkTolmarFITSReader::Warn(const std::string& text) {
  vtkWarningMacro(<< text);
}

void vtkTolmarFITSReader::Refuse(const std::string& text) {
  vtkErrorMacro(<< text);
}

bool vtkTolmarFITSReader::LoadPlugin() {
  if (internals->loader)
    return true;
  try {
    internals->loader.emplace(TolmarPluginLibraryPath());
    internals->general = internals->loader->GetGeneralInfo();
    internals->info = internals->loader->GetMDServerInfo();
    internals->info->PrepareMDServer();
    std::unique_ptr<DBOptionsAttributes> declared(internals->info->GetReadOptions());
    internals->declared = *declared;
  } catch (const std::exception& e) {
    internals->info.reset();
    internals->general.reset();
    internals->loader.reset();
    Refuse(e.what());
    return false;
  }
  return true;
}

// The options as fitsprobe hands them over: each by name, as the text of its
// choice, the choices being the plug-in's own.
bool vtkTolmarFITSReader::ApplyReadOptions() {
  MDServerDatabasePluginInfo& info = *internals->info;
  auto options = std::make_unique<DBOptionsAttributes>(internals->declared);
  const std::pair<const char*, int> choices[] = {{coordinatesName, internals->coordinates},
                                                 {undefinedPixelsName, internals->undefinedPixels},
                                                 {tablesName, internals->tables},
                                                 {skyFrameName, internals->skyFrame}};
  for (const auto& choice : choices) {
    if (!options->Has(choice.first) ||
        options->GetType(choice.first) != DBOptionsAttributes::Enumerated) {
      Refuse(std::string("The FITS plug-in has no read option \"") + choice.first + "\".");
      return false;
    }
    const std::vector<std::string>& texts = options->GetEnumStrings(choice.first);
    if (choice.second < 0 || choice.second >= static_cast<int>(texts.size())) {
      Refuse(std::string("The read option \"") + choice.first + "\" has no choice " +
             std::to_string(choice.second) + ".");
      return false;
    }
    options->SetString(choice.first, texts[static_cast<std::size_t>(choice.second)]);
  }
  const std::string piece = internals->PieceText();
  const std::pair<const char*, const std::string*> texts[] = {
      {skyReferenceName, &internals->skyReference}, {spectralScaleName, &internals->spectralScale},
      {resolutionName, &internals->resolution},     {largestArrayName, &internals->largestArray},
      {placementName, &internals->placement},       {pieceName, &piece}};
  for (const auto& text : texts) {
    if (!options->Has(text.first)) {
      Refuse(std::string("The FITS plug-in has no read option \"") + text.first + "\".");
      return false;
    }
    options->SetString(text.first, *text.second);
  }
  info.SetReadOptions(options.release());
  return true;
}

// Each reader places its file about its own first celestial HDU; the series
// is one sky, so every file takes the first file's, as fitsprobe does.
void vtkTolmarFITSReader::ShareSkyReference() {
  if (internals->coordinates != 1 ||
      internals->skyReference.find_first_not_of(' ') != std::string::npos)
    return;
  const std::optional<std::string> reference =
      SkyReferenceScan::Of(*internals->info, internals->files.front());
  if (!reference)
    return;
  std::unique_ptr<DBOptionsAttributes> options(internals->info->GetReadOptions());
  options->SetString(skyReferenceName, *reference);
  internals->info->SetReadOptions(options.release());
}

bool vtkTolmarFITSReader::Rebuild() {
  internals->CloseDatabase();
  internals->builtFor = internals->PieceKey();
  if (internals->files.empty()) {
    Refuse("No FITS file to read.");
    return false;
  }
  if (!LoadPlugin() || !ApplyReadOptions())
    return false;
  ShareSkyReference();
  std::vector<const char*> names;
  for (const std::string& file : internals->files)
    names.push_back(file.c_str());
  std::vector<std::string> warnings;
  try {
    WarningCapture capture(warnings);
    internals->database.reset(
        internals->info->BuildDatabase(names.data(), static_cast<int>(names.size()), 1));
  } catch (const std::exception& e) {
    Refuse(e.what());
    return false;
  }
  for (const std::string& warning : warnings)
    Warn(warning);
  auto* generic = dynamic_cast<avtGenericDatabase*>(internals->database.get());
  if (!generic || !generic->GetFileFormatInterface()) {
    Refuse("The FITS plug-in built no database with readers.");
    internals->database.reset();
    return false;
  }
  internals->interface = generic->GetFileFormatInterface();
  ScanFiles();
  internals->built = true;
  return true;
}

// Every file's metadata, for the block layout and the times; each file is
// closed again until its step is read.
void vtkTolmarFITSReader::ScanFiles() {
  SafeNameMapper folders;
  internals->layout.emplace(internals->coordinates == 1);
  std::vector<TimestepTimes::Timestep> timesteps;
  std::vector<std::string> timeWarnings;
  avtFileFormatInterface& interface = *internals->interface;
  const int count =
      std::min<int>(interface.GetNumberOfTimesteps(), static_cast<int>(internals->files.size()));
  for (int t = 0; t < count; ++t) {
    Internals::Step step;
    step.file = internals->files[static_cast<std::size_t>(t)];
    step.folder = folders.Map(ExportStem(step.file), {""});
    FileReport report;
    {
      WarningCapture capture(report.warnings);
      FileProbe probe(interface, t, 0);
      try {
        ScanLogCapture scanLog;
        step.md = probe.ReadMetaData();
        step.scanLog = scanLog.Text();
      } catch (const std::exception& e) {
        report.errors.push_back(e.what());
      }
      try {
        probe.FreeUpResources();
      } catch (const std::exception& e) {
        report.errors.push_back(e.what());
      }
    }
    if (step.md) {
      NameUses uses(step.scanLog, *step.md);
      for (std::string& warning : uses.Warnings())
        report.warnings.push_back(std::move(warning));
      for (const BlockBuilder::Grid& grid : BlockBuilder::GridsOf(*step.md, uses)) {
        internals->layout->Add(step.md.get(), grid.name);
        internals->isCurve.emplace(grid.name, grid.isCurve);
      }
    }
    timesteps.push_back(
        {step.md ? HeaderListing(step.md->GetDatabaseComment()).FirstTime(step.file, &timeWarnings)
                 : std::nullopt,
         step.file});
    for (const std::string& warning : report.warnings)
      if (step.shown.insert(warning).second)
        Warn(step.file + ": " + warning);
    for (const std::string& error : report.errors)
      Refuse(step.file + ": " + error);
    internals->steps.push_back(std::move(step));
  }
  if (internals->steps.size() < internals->files.size())
    Refuse("The FITS plug-in gave readers to " + std::to_string(internals->steps.size()) + " of " +
           std::to_string(internals->files.size()) + " files.");

  // The export's times: each file's observation time, else its index, all
  // indices where they do not rise in file order.
  const TimestepTimes times(timesteps);
  timeWarnings.insert(timeWarnings.end(), times.Warnings().begin(), times.Warnings().end());
  for (const std::string& warning : timeWarnings)
    Warn(warning);
  internals->times = times.Values();
  internals->timed = times.Observed() || internals->times.size() > 1;
}

int vtkTolmarFITSReader::RequestInformation(vtkInformation*, vtkInformationVector**,
                                            vtkInformationVector* outputs) {
  // The piece last read stays: under MPI each rank keeps asking for its own.
  if ((!internals->built || internals->builtFor != internals->PieceKey()) && !Rebuild())
    return 0;
  vtkInformation* out = outputs->GetInformationObject(0);
  out->Remove(vtkStreamingDemandDrivenPipeline::TIME_STEPS());
  out->Remove(vtkStreamingDemandDrivenPipeline::TIME_RANGE());
  const std::vector<double>& times = internals->times;
  if (internals->timed && !times.empty()) {
    out->Set(vtkStreamingDemandDrivenPipeline::TIME_STEPS(), times.data(),
             static_cast<int>(times.size()));
    const double range[2] = {times.front(), times.back()};
    out->Set(vtkStreamingDemandDrivenPipeline::TIME_RANGE(), range, 2);
  }
  out->Set(vtkAlgorithm::CAN_HANDLE_PIECE_REQUEST(), 1);
  return 1;
}

int vtkTolmarFITSReader::TimeIndex(double time) const {
  const std::vector<double>& times = internals->times;
  if (times.empty())
    return 0;
  // The last step at or before the time asked for, as ParaView's readers snap.
  const auto after = std::upper_bound(times.begin(), times.end(), time);
  return after == times.begin() ? 0 : static_cast<int>(after - times.begin()) - 1;
}

int vtkTolmarFITSReader::RequestData(vtkInformation*, vtkInformationVector**,
                                     vtkInformationVector* outputs) {
  vtkInformation* out = outputs->GetInformationObject(0);
  vtkMultiBlockDataSet* output = vtkMultiBlockDataSet::GetData(out);
  const int pieces =
      out->Has(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES())
          ? std::max(1, out->Get(vtkStreamingDemandDrivenPipeline::UPDATE_NUMBER_OF_PIECES()))
          : 1;
  const int piece = out->Has(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER())
                        ? out->Get(vtkStreamingDemandDrivenPipeline::UPDATE_PIECE_NUMBER())
                        : 0;
  if (piece < 0 || piece >= pieces) {
    // Asked for a piece past the last: it holds nothing.
    output->Initialize();
    return 1;
  }
  // Each piece is the plug-in's slab K of N of every image: the read option
  // "Piece", which the plug-in takes when its readers are made.
  internals->piece = piece;
  internals->pieces = pieces;
  if ((!internals->built || internals->builtFor != internals->PieceKey()) && !Rebuild())
    return 0;
  int t = 0;
  if (out->Has(vtkStreamingDemandDrivenPipeline::UPDATE_TIME_STEP())) {
    t = TimeIndex(out->Get(vtkStreamingDemandDrivenPipeline::UPDATE_TIME_STEP()));
    if (internals->timed && !internals->times.empty())
      output->GetInformation()->Set(vtkDataObject::DATA_TIME_STEP(),
                                    internals->times[static_cast<std::size_t>(t)]);
  }
  // Every piece has the whole layout, so ParaView sees the same blocks on every
  // rank; the curves, which the export keeps in a collection of their own, are
  // one more group.
  const BlockLayout& layout = *internals->layout;
  std::vector<BlockLayout::Group> groups = layout.Groups();
  if (layout.World() && !layout.Curves().gridNames.empty())
    groups.push_back(layout.Curves());
  const bool stepped = !internals->steps.empty();
  Internals::Step* step = stepped ? &internals->steps[static_cast<std::size_t>(t)] : nullptr;
  // Each mesh or curve's block, flat, in layout order.
  std::vector<std::pair<std::string, vtkSmartPointer<vtkMultiBlockDataSet>>> slots;
  if (layout.World())
    output->SetNumberOfBlocks(static_cast<unsigned int>(groups.size()));
  for (std::size_t k = 0; k < groups.size(); ++k) {
    vtkMultiBlockDataSet* parent = output;
    if (!groups[k].name.empty()) {
      vtkNew<vtkMultiBlockDataSet> nested;
      output->SetBlock(static_cast<unsigned int>(k), nested);
      output->GetMetaData(static_cast<unsigned int>(k))
          ->Set(vtkCompositeDataSet::NAME(), groups[k].name.c_str());
      parent = nested;
    }
    const std::vector<std::string>& names = groups[k].gridNames;
    parent->SetNumberOfBlocks(static_cast<unsigned int>(names.size()));
    for (std::size_t g = 0; g < names.size(); ++g) {
      vtkNew<vtkMultiBlockDataSet> child;
      child->SetNumberOfBlocks(1);
      if (step)
        child->GetMetaData(0u)->Set(vtkCompositeDataSet::NAME(), step->folder.c_str());
      parent->SetBlock(static_cast<unsigned int>(g), child);
      parent->GetMetaData(static_cast<unsigned int>(g))
          ->Set(vtkCompositeDataSet::NAME(), names[g].c_str());
      slots.emplace_back(names[g], child);
    }
  }
  if (!step || !step->md)
    return 1;

  const double timeValue = internals->times[static_cast<std::size_t>(t)];
  FileReport report;
  {
    WarningCapture capture(report.warnings);
    FileProbe probe(*internals->interface, t, 0);
    const NameUses uses(step->scanLog, *step->md);
    const std::vector<BlockBuilder::Grid> grids = BlockBuilder::GridsOf(*step->md, uses);
    // Images come in slabs, one per piece; what has no slab (curves, a
    // table's catalog or HEALPix map) comes whole in piece 0 and is left out
    // of the others, as the plug-in leaves them empty there.
    const auto sliced = [&](const std::string& name) {
      if (internals->isCurve[name])
        return false;
      for (int m = 0; m < step->md->GetNumMeshes(); ++m)
        if (step->md->GetMeshes(m).name == name)
          return step->md->GetMeshes(m).meshType != AVT_POINT_MESH &&
                 step->md->GetMeshes(m).meshType != AVT_UNSTRUCTURED_MESH;
      return true;
    };
    std::vector<bool> mine(slots.size());
    std::size_t done = 0, owned = 0;
    for (std::size_t g = 0; g < slots.size(); ++g) {
      mine[g] = piece == 0 || sliced(slots[g].first);
      owned += mine[g];
    }
    BlockBuilder builder(probe, uses, [&](const std::string& text) {
      this->SetProgressText(text.c_str());
      this->UpdateProgress(owned ? static_cast<double>(done) / static_cast<double>(owned) : 0.0);
    });
    builder.SetArrayName(internals->arrayName);
    for (std::size_t g = 0; g < slots.size(); ++g) {
      if (!mine[g])
        continue;
      const std::string& name = slots[g].first;
      vtkMultiBlockDataSet& child = *slots[g].second;
      const bool curve = internals->isCurve[name];
      const bool here =
          std::any_of(grids.begin(), grids.end(), [&](const BlockBuilder::Grid& grid) {
            return grid.name == name && grid.isCurve == curve;
          });
      vtkSmartPointer<vtkDataSet> grid;
      if (here && !curve) {
        std::string label;
        const std::size_t notes = report.notes.size();
        grid = builder.Mesh(*step->md, name, report, {}, &label);
        // A piece past the image's last plane: nothing of it here, and no
        // remark that its values are missing.
        if (grid && pieces > 1 && grid->GetFieldData()->GetArray("Piece") &&
            grid->GetNumberOfCells() == 0) {
          grid = nullptr;
          report.notes.resize(notes);
        }
        // As the export names the dataset whose array took the common name.
        if (!label.empty())
          child.GetMetaData(0u)->Set(vtkCompositeDataSet::NAME(), label.c_str());
      } else if (here) {
        for (int c = 0; c < step->md->GetNumCurves(); ++c)
          if (step->md->GetCurves(c).name == name) {
            grid = builder.Curve(step->md->GetCurves(c), report);
            break;
          }
      }
      if (grid) {
        PlaceInWhole(*grid);
        // The export's field: ParaView shows it as the dataset's time.
        vtkNew<vtkDoubleArray> time;
        time->SetName("TimeValue");
        time->InsertNextValue(timeValue);
        grid->GetFieldData()->AddArray(time);
        child.SetBlock(0, grid);
      }
      ++done;
      this->UpdateProgress(owned ? static_cast<double>(done) / static_cast<double>(owned) : 1.0);
    }
    try {
      probe.FreeUpResources();
    } catch (const std::exception& e) {
      report.errors.push_back(e.what());
    }
  }
  this->SetProgressText(nullptr);
  for (const std::string& warning : report.warnings)
    if (step->shown.insert(warning).second)
      Warn(step->file + ": " + warning);
  for (const std::string& note : report.notes)
    if (step->shown.insert(note).second)
      Warn(step->file + ": " + note);
  // A refused variable leaves the rest read; each refusal is shown on every read.
  for (const std::string& error : report.errors)
    Refuse(step->file + ": " + error);
  return 1;
}
