// Writes the WCS fuzzer's seeds into a folder: headers of 80-character cards
// ending in END, of each kind of description the plug-in meets. Distortions
// (SIP, TPV, CPDIS records), DSS plate solutions, AIPS forms, tabular and
// spectral axes, alternates, and binary tables with column WCS.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// One header to write: main names the file after name, adding .hdr, and turns cards into a padded
// FITS header. END is left out of the list because main adds it.
struct Seed {
  const char* name;
  // Cards are kept in order and repeats are kept too. Distortion records need that: one DP1 card
  // carries NAXES, the next AXIS.1, and so on, so a map by keyword would lose all but one. Each
  // text starts with the keyword padded to 8 characters and then "= ", and must not pass 80
  // characters, since main cuts what is longer.
  std::vector<std::string> cards;
};

// The structural cards of a 20 x 16 float image, in the order the FITS standard demands, SIMPLE
// first. Anything joined to them goes after. Only the header is written, so the data these cards
// describe never follows.
const std::vector<std::string> image = {
    "SIMPLE  =                    T", "BITPIX  =                  -32",
    "NAXIS   =                    2", "NAXIS1  =                   20",
    "NAXIS2  =                   16"};

// A plain tangent projection with 0.01 degrees per pixel, so the image spans 0.2 x 0.16 degrees.
// CDELT1 is negative because right ascension grows towards lower x. Seeds that need other CTYPE or
// CRVAL values start from image alone, so that no keyword is given twice with different values.
const std::vector<std::string> tan = {
    "CTYPE1  = 'RA---TAN'",           "CTYPE2  = 'DEC--TAN'",
    "CRVAL1  =                150.0", "CRVAL2  =                  2.2",
    "CRPIX1  =                 10.5", "CRPIX2  =                  8.0",
    "CDELT1  =                -0.01", "CDELT2  =                 0.01"};

// An extension header standing alone, with no primary before it. The column numbers matter to the
// seeds built on it: TCTYP1 and TCTYP2 speak of X and Y, columns 1 and 2, and 1CTYP3 and 2CTYP3 of
// column 3, ENERGY. A column put in front would shift what those cards refer to.
const std::vector<std::string> table = {"XTENSION= 'BINTABLE'",
                                        "BITPIX  =                    8",
                                        "NAXIS   =                    2",
                                        "NAXIS1  =                   16",
                                        "NAXIS2  =                    4",
                                        "PCOUNT  =                    0",
                                        "GCOUNT  =                    1",
                                        "TFIELDS =                    3",
                                        "TTYPE1  = 'X'",
                                        "TFORM1  = 'D'",
                                        "TTYPE2  = 'Y'",
                                        "TFORM2  = 'D'",
                                        "TTYPE3  = 'ENERGY'",
                                        "TFORM3  = 'E'"};

// The first list is taken by value, so the shared lists keep their contents and b may even be the
// same vector as the argument for a. Nothing is merged or checked for repeats. Nested calls add up
// in order: Join(Join(image, tan), more) gives the 5 image cards, the 8 of tan and then the rest.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// This array must stay below image, tan and table: globals of one source file are initialized from
// top to bottom, and these entries copy the lists as they are built. The aips entry spells out its
// cards because it has three axes, where image declares two. The two SIP entries carry a CD matrix
// in place of CDELT, with A_p_q and B_p_q as coefficients of u^p v^q in pixel offsets: in "sip",
// A_2_0 alone moves a point 100 pixels off the reference by about 0.0855 pixels. In "alternates",
// the suffix A marks a second, linear description beside the celestial one.
const Seed seeds[] = {
    {"tan", Join(image, tan)},
    {"sip", Join(image, {"CTYPE1  = 'RA---TAN-SIP'",
                         "CTYPE2  = 'DEC--TAN-SIP'",
                         "CRVAL1  =        5.63056810618",
                         "CRVAL2  =   -72.05457184278998",
                         "CRPIX1  =                 10.0",
                         "CRPIX2  =                  8.0",
                         "CD1_1   = 1.29055156973602E-05",
                         "CD1_2   = 5.95250078647320E-06",
                         "CD2_1   = 5.02263821027651E-06",
                         "CD2_2   = -1.2644844123757E-05",
                         "A_ORDER =                    2",
                         "B_ORDER =                    2",
                         "A_2_0   = 8.55127758255650E-06",
                         "A_1_1   = -5.1974576466834E-06",
                         "B_0_2   = -7.2168814507744E-06",
                         "B_1_1   = 6.18443235774478E-06",
                         "AP_ORDER=                    2",
                         "BP_ORDER=                    2",
                         "AP_1_0  =              1.0E-07",
                         "BP_0_1  =              1.0E-07",
                         "RADESYS = 'FK5     '"})},
    // A real ACS chip's: SIP and a lookup table distortion on the same axes.
    {"sip-with-lookup",
     Join(image, {"WCSAXES =                    2", "CTYPE1  = 'RA---TAN-SIP'",
                  "CTYPE2  = 'DEC--TAN-SIP'",       "CRVAL1  =        5.63056810618",
                  "CRVAL2  =   -72.05457184278998", "CRPIX1  =               2048.0",
                  "CRPIX2  =               1024.0", "CD1_1   = 1.29055156973602E-05",
                  "CD1_2   = 5.95250078647320E-06", "CD2_1   = 5.02263821027651E-06",
                  "CD2_2   = -1.2644844123757E-05", "A_ORDER =                    2",
                  "B_ORDER =                    2", "A_0_2   = 2.16615952976212E-06",
                  "B_2_0   = -1.7464918770586E-06", "CPERR1  =  0.06090747565031052",
                  "CPDIS1  = 'Lookup  '",           "DP1     = 'EXTVER: 1'",
                  "DP1     = 'NAXES: 2'",           "DP1     = 'AXIS.1: 1'",
                  "DP1     = 'AXIS.2: 2'",          "CPERR2  =  0.07344447821378708",
                  "CPDIS2  = 'Lookup  '",           "DP2     = 'EXTVER: 2'",
                  "DP2     = 'NAXES: 2'",           "DP2     = 'AXIS.1: 1'",
                  "DP2     = 'AXIS.2: 2'"})},
    {"polynomial-distortion",
     Join(Join(image, tan),
          {"CPDIS1  = 'Polynomial'", "DP1     = 'NAXES: 2'", "DP1     = 'AXIS.1: 1'",
           "DP1     = 'AXIS.2: 2'", "DP1     = 'OFFSET.1: 10.5'", "DP1     = 'SCALE.1: 0.01'",
           "DP1     = 'AUX.1.POWER.1: 1'", "DP1     = 'NAUX: 1'", "DP1     = 'NTERMS: 1'",
           "DP1     = 'TERM.1.VAR.1: 1'", "DP1     = 'TERM.1.COEFF: 0.001'", "CQDIS2  = 'TPD'",
           "DQ2     = 'NAXES: 2'", "DQ2     = 'AXIS.1: 1'", "DQ2     = 'AXIS.2: 2'",
           "DQ2     = 'TPD.FWD.0: 0.0'", "DQ2     = 'TPD.FWD.1: 1.0'",
           "DVERR   =                  0.1"})},
    {"tpv",
     Join(image, {"CTYPE1  = 'RA---TPV'", "CTYPE2  = 'DEC--TPV'", "CRVAL1  =                150.0",
                  "CRVAL2  =                  2.2", "CRPIX1  =                 10.5",
                  "CRPIX2  =                  8.0", "CD1_1   =              -0.0001",
                  "CD2_2   =               0.0001", "PV1_0   =                  0.0",
                  "PV1_1   =                  1.0", "PV1_5   =              0.00012",
                  "PV2_1   =                  1.0", "PV2_4   =             -0.00011"})},
    // A plate solution of the Digitized Sky Survey, without CTYPE.
    {"dss", Join(image, {"PLTRAH  =                    0", "PLTRAM  =                   37",
                         "PLTRAS  =               55.152", "PLTDECSN= '+'",
                         "PLTDECD =                   41", "PLTDECM =                   20",
                         "PLTDECS =                 49.3", "EQUINOX =               2000.0",
                         "PLTSCALE=                67.20", "XPIXELSZ=             25.28445",
                         "YPIXELSZ=             25.28445", "PPO1    =                  0.0",
                         "PPO3    =              177.028", "PPO6    =              177.028",
                         "CNPIX1  =                 5910", "CNPIX2  =                 6563",
                         "AMDX1   =     67.2111347722268", "AMDX2   =   -0.0231014573212349",
                         "AMDX3   =    -233.600689285418", "AMDX4   =  -2.27339807426393E-6",
                         "AMDY1   =     67.2223106451225", "AMDY2   =   0.0334225659072622",
                         "AMDY3   =    -168.836869893536", "AMDY4   =  -4.16474022862843E-6"})},
    // AIPS: the old matrix, EPOCH, and frequency in the local standard of rest.
    {"aips", {"SIMPLE  =                    T", "BITPIX  =                  -32",
              "NAXIS   =                    3", "NAXIS1  =                   20",
              "NAXIS2  =                   16", "NAXIS3  =                    4",
              "CTYPE1  = 'RA---SIN'",           "CTYPE2  = 'DEC--SIN'",
              "CTYPE3  = 'FREQ-LSR'",           "CRVAL1  =                150.0",
              "CRVAL2  =                 30.0", "CRVAL3  =         1.420405E+09",
              "CDELT1  =           -1.0D-2",    "CDELT2  =            1.0D-2",
              "CDELT3  =             1.0E+05",  "CRPIX1  =                 10.5",
              "CRPIX2  =                  8.0", "CRPIX3  =                  1.0",
              "PC001001=    0.798635510047293", "PC001002=   -0.601815023152048",
              "PC002001=    0.601815023152048", "PC002002=    0.798635510047293",
              "CROTA2  =                 37.0", "EPOCH   =               1950.0",
              "VELREF  =                  257", "RESTFREQ=         1.420405E+09",
              "ALTRVAL =                  0.0", "ALTRPIX =                  1.0",
              "OBSRA   =                150.0", "OBSDEC  =                 30.0"}},
    {"velocity",
     Join(Join(image, tan), {"NAXIS3  =                    4", "CTYPE3  = 'VELO-LSR'",
                             "CRVAL3  =                  0.0", "CDELT3  =               1000.0",
                             "CTYPE4  = 'FELO-HEL'", "WCSAXES =                    4"})},
    {"tabular",
     Join(image, {"CTYPE1  = 'RA---TAB'", "CTYPE2  = 'DEC--TAB'", "PS1_0   = 'WCS-TAB '",
                  "PS1_1   = 'COORDS  '", "PV1_3   =                    1", "PS2_0   = 'WCS-TAB '",
                  "PS2_1   = 'COORDS  '", "PV2_3   =                    2"})},
    {"all-sky-car",
     Join(image, {"CTYPE1  = 'GLON-CAR'", "CTYPE2  = 'GLAT-CAR'", "CRVAL1  =                  0.0",
                  "CRPIX1  =                 10.5", "CDELT1  =                -18.0",
                  "CDELT2  =                 11.25", "LONPOLE =                180.0",
                  "LATPOLE =                  0.0"})},
    {"alternates",
     Join(Join(image, tan),
          {"WCSAXESA=                    2", "CTYPE1A = 'LINEAR  '", "CTYPE2A = 'LINEAR  '",
           "CRVAL1A =                  0.0", "CDELT1A =                 0.01",
           "CUNIT1A = 'mm      '", "WCSNAMEA= 'DETECTOR'", "CNAME1  = 'Right ascension'",
           "CRDER1  =               0.0001", "MJD-OBS =              55000.0",
           "DATE-OBS= '2009-06-18T00:00:00'"})},
    {"helioprojective",
     Join(image, {"CTYPE1  = 'HPLN-TAN'", "CTYPE2  = 'HPLT-TAN'", "CUNIT1  = 'arcsec  '",
                  "CUNIT2  = 'arcsec  '", "CDELT1  =                  0.6",
                  "CDELT2  =                  0.6", "CRPIX1  =                 10.5",
                  "CRPIX2  =                  8.0", "DSUN_OBS=        1.4960000E+11",
                  "HGLN_OBS=                  0.0"})},
    {"table-pixel-list",
     Join(table, {"TCTYP1  = 'RA---TAN'",           "TCTYP2  = 'DEC--TAN'",
                  "TCRVL1  =                 83.6", "TCRVL2  =                 22.0",
                  "TCRPX1  =                512.0", "TCRPX2  =                512.0",
                  "TCDLT1  =              -0.0001", "TCDLT2  =               0.0001",
                  "TCUNI1  = 'deg     '",           "TCUNI2  = 'deg     '",
                  "TP1_2   =                  0.0", "TC2_1   =                  0.0",
                  "TV1_1   =                  0.0", "LONP1   =                180.0",
                  "EQUI1   =               2000.0", "RADE1   = 'ICRS    '",
                  "TCTY1A  = 'RA---SIN'",           "TCTY2A  = 'DEC--SIN'",
                  "RADESYS = 'FK5     '",           "EQUINOX =               2000.0"})},
    {"table-image-array",
     Join(table,
          {"TDIM3   = '(2,2)'", "WCAX3   =                    2", "1CTYP3  = 'RA---TAN'",
           "2CTYP3  = 'DEC--TAN'", "1CRVL3  =                 10.0",
           "2CRVL3  =                 20.0", "11PC3   =                  1.0",
           "1V3_1   =                  0.0", "TCTYP1  = 'GLON-CAR'", "TCTYP2  = 'GLAT-CAR'"})},
};

} // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the folder, which has to exist already, as nothing here creates it.
  // Status 2 marks wrong usage.
  if (argc != 2) {
    std::cerr << "usage: make_wcs_seeds FOLDER\n";
    return 2;
  }
  // Each seed gets a file of its own, so two entries with one name would leave only the later one.
  for (const Seed& seed : seeds) {
    std::string header;
    // Taken by copy because the padding below changes it, while the seeds are const.
    for (std::string card : seed.cards) {
      // FITS cards have no line ends; a reader finds the next one 80 bytes on. A 30-character card
      // gets 50 blanks here, and a single card of another length would shift all that follow.
      card.resize(80, ' ');
      header += card;
    }
    // END is a card like the others: 3 letters and 77 blanks make 80. It has to come after the
    // last of the seed's cards, since a reader stops there.
    header += std::string("END").append(77, ' ');
    // Headers fill whole blocks of 2880 bytes, 36 cards. "tan" has 13 cards and END, 1120 bytes,
    // and gets 1760 blanks; "table-pixel-list" has 35 with END, 2800 bytes, and gets 80. The outer
    // remainder matters when the cards fill a block exactly: 2880 - 0 would add a whole blank
    // block, and the remainder turns it into 0.
    header.append((2880 - header.size() % 2880) % 2880, ' ');
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next seed. A file of the same name from an earlier run is overwritten.
    std::ofstream(std::string(argv[1]) + "/" + seed.name + ".hdr", std::ios::binary) << header;
  }
  return 0;
}
