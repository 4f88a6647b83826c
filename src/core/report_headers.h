#pragma once
// The column headers of the records in the report and the certificate (UTF-8).

namespace druvin {

constexpr const char *ReportHeaders[5] = {"№ записи", "Длина волны", "Мощность (dBm)", "Отклонение", "Итог"};

} // namespace druvin
