#ifndef FITSPROBE_XML_NAME_H
#define FITSPROBE_XML_NAME_H

#include <string>

// A name from a FITS file as VTK's XML writer must be handed it, since the
// writer copies names into attributes unescaped: markup characters become
// references, so VTK's readers take back the name itself. XML 1.0 cannot hold
// every byte, so two kinds come back changed: a byte that is not part of valid
// UTF-8 is read as Latin-1 (0xE9 comes back as U+00E9), and a control byte
// other than tab, newline and carriage return as its control picture (0x01 as
// U+2401).
std::string XmlName(const std::string& name);

#endif
