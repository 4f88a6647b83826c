#include "gui/link_factory.h"

#include "gui/link_session.h"
#include "gui/qt_gui_poster.h"
#include "link/link.h"

namespace druvin::gui {

namespace {

class LinkAdapter : public LinkSession {
public:
    LinkAdapter(std::shared_ptr<druvin::link::Driver> driver, druvin::link::LinkUi &ui)
        : link_(std::move(driver), ui, poster_)
    {
    }

    void discover() override { link_.discover(); }
    void searchTick() override { link_.searchTick(); }
    void requestDownload() override { link_.requestDownload(); }
    void requestTick() override { link_.requestTick(); }
    void shutdown() override { link_.shutdown(); }
    druvin::history::Tester tester() override
    {
        const druvin::link::TesterIdentity t = link_.tester();
        return {t.description, t.serial, t.deviceFile};
    }

private:
    // Declared first: the link goes before the poster it posts through.
    QtGuiPoster poster_;
    druvin::link::Link link_;
};

} // namespace

LinkFactory linkOver(std::shared_ptr<druvin::link::Driver> driver)
{
    return [driver](druvin::link::LinkUi &ui) -> std::unique_ptr<LinkSession> {
        return std::make_unique<LinkAdapter>(driver, ui);
    };
}

LinkFactory linkFactory(const druvin::link::BackendChoice &choice, std::string &error)
{
    error.clear();
    std::shared_ptr<druvin::link::Driver> driver = druvin::link::makeDriver(choice, error);
    if (!driver)
        return {};
    return linkOver(std::move(driver));
}

} // namespace druvin::gui
