#include "link_factory.h"

#include "link_session.h"

namespace druvin::gui {

decltype(WindowOptions::makeLink) linkFactory(bool /*simulate*/, const QString & /*blockFile*/,
                                              QString &error)
{
    error.clear();
    return {};
}

} // namespace druvin::gui
