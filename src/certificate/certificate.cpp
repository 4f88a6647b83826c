#include "certificate/certificate.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include "certificate/certificate_pages.h"
#include "certificate/pdf_metadata.h"
#include "certificate/pdf_text.h"
#include "core/cp1251.h"
#include "core/summary.h"

namespace druvin {

namespace {

struct Sink {
    int fd;
    int err = 0;
};

cairo_status_t writeToFile(void *closure, const unsigned char *data, unsigned int length)
{
    auto *sink = static_cast<Sink *>(closure);
    if (!writeAll(sink->fd, std::string_view(reinterpret_cast<const char *>(data), length), sink->err))
        return CAIRO_STATUS_WRITE_ERROR;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool writeCertificate(const Table &table, const std::string &path, const CertificateOptions &options,
                      std::string &error)
{
    FileReplacement file;
    return file.create(path, error) && writeCertificate(table, file, options, error);
}

bool writeCertificate(const Table &table, FileReplacement &file, const CertificateOptions &options,
                      std::string &error)
{
    auto fail = [&](const std::string &reason) {
        error = file.failure(reason);
        return false;
    };
    Summary summary;
    GradeOutcome outcome;
    if (!summarize(table, options.decimalSeparator, summary, outcome))
        return fail("row " + std::to_string(outcome.failedRow) + ": " + cp1251::toUtf8(outcome.error));
    Document doc{table, options, summary, {}};
    for (int r = 1; r < table.rowCount(); ++r) {
        const RowArena::Cells cells = table.cells(r);
        for (int c = Table::NumberColumn; c <= Table::VerdictColumn; ++c) {
            if (!cells[static_cast<std::size_t>(c)].empty()) {
                doc.rows.push_back(r);
                break;
            }
        }
    }

    Sink sink{file.fd()};
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create_for_stream(writeToFile, &sink, kPageWidth, kPageHeight), cairo_surface_destroy);
    auto status = [&](cairo_status_t s) {
        if (sink.err != 0)
            return fail(std::strerror(sink.err));
        return fail(std::string("cannot draw the document: ") + cairo_status_to_string(s));
    };
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_surface_status(surface.get()));
    const std::string title = options.title.empty() ? DefaultCertificateTitle : options.title;
    if (!setPdfMetadata(surface.get(), title, options))
        return fail("the time " + std::to_string(*options.created) + " has no calendar date");

    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_status(cr.get()));
    {
        PdfText text(cr.get());
        if (!text.ok())
            return fail(std::strerror(ENOMEM));
        const std::string footer = title + (options.sourceName.empty() ? "" : " — " + options.sourceName);
        Flow count(cr.get(), text, true, 0, footer);
        drawDocument(cr.get(), text, count, doc);
        Flow pages(cr.get(), text, false, count.page(), footer);
        drawDocument(cr.get(), text, pages, doc);
    }
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_status(cr.get()));
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_surface_status(surface.get()));
    return file.commit(error);
}

} // namespace druvin
