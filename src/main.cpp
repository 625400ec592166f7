/*
 * Entry point: passes the arguments to app::run and exits with its result.
 */
#include "quillon_configurator/app.hpp"

int main(int argc, char** argv) {
    return quillon_configurator::app::run(argc, argv);
}
