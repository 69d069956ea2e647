// The PDF sink: the paper on pages, cut only between cell rows, inside a margin. Each
// page's rows are gathered into one image, drawn scaled without interpolation, so the
// dots stay sharp at any zoom.
#include <cairo.h>

#include <cairo-pdf.h>
#include <cstring>

#include "paper/zorppaper.h"

namespace zorppaper {

namespace {

constexpr double MARGIN = 36;  // points: half an inch
constexpr int MAXROWSPERPAGE = 256;

cairo_surface_t* DOCUMENT;
cairo_t* PAGE;
cairo_surface_t* PICTURE;  // the page's rows, one 32-bit pixel per screen pixel
unsigned char* PIXELS;
int STRIDE;
int ROWSPERPAGE;
int ROWSHELD;
double DOT;                  // points per screen pixel
std::uint32_t COLOURS[256];  // the picture's colour of each frame-buffer value

std::uint32_t COLOUR(BYTE VALUE) {
  if (!SCREENCOLOURS) return VALUE == BACKCOLOUR ? 0xFFFFFF : 0x000000;
  if (VALUE == BACKCOLOUR) return 0x000000;
  return VALUE == TEXTCOLOUR ? 0xAAAAAA : 0xFFFFFF;
}

cairo_status_t PDFWRITE(void*, const unsigned char* DATA, unsigned int LENGTH) {
  WRITEOUTPUT(PDFOUTPUT, DATA, LENGTH);
  return CAIRO_STATUS_SUCCESS;
}

void CHECK(cairo_status_t STATUS) {
  if (STATUS != CAIRO_STATUS_SUCCESS)
    GIVEUP(OUTPUTS[PDFOUTPUT].NAME, ": ", cairo_status_to_string(STATUS));
}

void SHOWPAGE() {
  cairo_surface_mark_dirty(PICTURE);
  cairo_save(PAGE);
  cairo_translate(PAGE, MARGIN, MARGIN);
  cairo_scale(PAGE, DOT, DOT);
  cairo_set_source_surface(PAGE, PICTURE, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(PAGE), CAIRO_FILTER_NEAREST);
  cairo_rectangle(PAGE, 0, 0, PAPERWIDTH, 8.0 * ROWSHELD);
  cairo_fill(PAGE);
  cairo_restore(PAGE);
  cairo_show_page(PAGE);
  CHECK(cairo_status(PAGE));
  ROWSHELD = 0;
}

}  // namespace

void STARTPDF() {
  DOT = (PAGEWIDTH - 2 * MARGIN) / PAPERWIDTH;
  ROWSPERPAGE = static_cast<int>((PAGEHEIGHT - 2 * MARGIN) / (8 * DOT));
  if (ROWSPERPAGE < 1) ROWSPERPAGE = 1;
  if (ROWSPERPAGE > MAXROWSPERPAGE) ROWSPERPAGE = MAXROWSPERPAGE;
  DOCUMENT = cairo_pdf_surface_create_for_stream(PDFWRITE, nullptr, PAGEWIDTH, PAGEHEIGHT);
  CHECK(cairo_surface_status(DOCUMENT));
  cairo_pdf_surface_set_metadata(DOCUMENT, CAIRO_PDF_METADATA_CREATOR, "zorppaper");
  PAGE = cairo_create(DOCUMENT);
  PICTURE = cairo_image_surface_create(CAIRO_FORMAT_RGB24, PAPERWIDTH, 8 * ROWSPERPAGE);
  CHECK(cairo_surface_status(PICTURE));
  PIXELS = cairo_image_surface_get_data(PICTURE);
  STRIDE = cairo_image_surface_get_stride(PICTURE);
  ROWSHELD = 0;
  for (int V = 0; V < 256; ++V) COLOURS[V] = COLOUR(static_cast<BYTE>(V));
}

void PDFROW(const BYTE* ROW) {
  cairo_surface_flush(PICTURE);
  for (WORD Y = 0; Y < 8; ++Y) {
    auto* OUT = reinterpret_cast<std::uint32_t*>(PIXELS + (8 * ROWSHELD + Y) * STRIDE);
    const BYTE* IN = ROW + Y * SCREENWIDTH;
    for (WORD X = 0; X < PAPERWIDTH; ++X) OUT[X] = COLOURS[IN[X]];
  }
  if (++ROWSHELD == ROWSPERPAGE) SHOWPAGE();
}

void ENDPDF() {
  if (ROWSHELD > 0) SHOWPAGE();
  cairo_destroy(PAGE);
  cairo_surface_destroy(PICTURE);
  cairo_surface_finish(DOCUMENT);
  CHECK(cairo_surface_status(DOCUMENT));
  cairo_surface_destroy(DOCUMENT);
}

}  // namespace zorppaper
