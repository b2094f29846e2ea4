/*
 * Appends one table HDU to the writer's file: it creates the columns, adds their keywords, then
 * fills in their values. One status runs through all the calls and is checked only at the end,
 * where the first failure is thrown.
 */
#include "TableFixture.h"

#include <stdexcept>

namespace fixture {

void WriteTable(FitsWriter& writer, int type, const std::vector<ColumnSpec>& columns, long rows,
                const char* extName) {
  std::vector<char*> names, forms;
  for (const ColumnSpec& c : columns) {
    names.push_back(const_cast<char*>(c.name));
    forms.push_back(const_cast<char*>(c.tform));
  }
  int status = 0;
  fitsfile* file = writer.Handle();
  ffcrtb(file, type, rows, static_cast<int>(columns.size()), names.data(), forms.data(), nullptr,
         extName, &status);
  for (size_t i = 0; i < columns.size(); ++i) {
    // CFITSIO numbers columns from 1, so TSCAL of the first column becomes TSCAL1.
    const int n = static_cast<int>(i) + 1;
    for (const auto& key : columns[i].keys) {
      const std::string name = key.first + std::to_string(n);
      // An ASCII table marks nulls with a string, so the number given is ignored here.
      if (key.first == "TNULL" && type == ASCII_TBL)
        ffpkys(file, name.c_str(), "NULL", "", &status);
      else if (key.first == "TNULL")
        ffpkyj(file, name.c_str(), static_cast<LONGLONG>(key.second), "", &status);
      else
        ffpkyd(file, name.c_str(), key.second, 15, "", &status);
    }
    for (const auto& text : columns[i].texts)
      ffpkys(file, (text.first + std::to_string(n)).c_str(), text.second.c_str(), "", &status);
  }
  // Makes CFITSIO reread the header, so that the scaling and null keywords just added apply to the
  // values.
  ffrdef(file, &status);
  for (size_t i = 0; i < columns.size(); ++i) {
    std::vector<double> values = columns[i].written;
    if (!values.empty() && std::string(columns[i].tform).find('L') != std::string::npos) {
      // Logical values go one to a row, always into element 1: nonzero is true, `undefined` a
      // null.
      for (size_t r = 0; r < values.size(); ++r) {
        char truth = values[r] != 0.0;
        if (values[r] == undefined)
          ffpclu(file, static_cast<int>(i) + 1, static_cast<LONGLONG>(r) + 1, 1, 1, &status);
        else
          ffpcll(file, static_cast<int>(i) + 1, static_cast<LONGLONG>(r) + 1, 1, 1, &truth,
                 &status);
      }
    } else if (!values.empty()) {
      // Values run on from row to row: with a repeat of 2, six values fill three rows.
      ffpcnd(file, static_cast<int>(i) + 1, 1, 1, static_cast<LONGLONG>(values.size()),
             values.data(), undefined, &status);
    }
  }
  if (status != 0) {
    char text[FLEN_STATUS];
    ffgerr(status, text);
    throw std::runtime_error(std::string("cannot write the table: ") + text);
  }
}

} // namespace fixture
