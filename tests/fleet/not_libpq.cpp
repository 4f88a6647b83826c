// Stands in for libpq.so.5 without any of libpq's functions.
extern "C" int druvin_not_libpq()
{
    return 0;
}
