// Each family of evaluation handlers installs its routines into the handler table; the
// evaluator calls every installer once when it builds the table.
#pragma once

void fn_install_control_handlers();       // IF THEN ELSE, WAIT UNTIL, PAUSE, DEBUG, ASSERT, ...
void fn_install_distribution_handlers();  // random distributions and SEED
void fn_install_classify_handlers();      // classification, interpolation, lookup, tables
void fn_install_output_record_handlers(); // OUTPUT RECORD
void fn_install_distance_handlers();      // distance, direction, histogram
void fn_install_bivariate_handlers();     // bivariate operations
void fn_install_aggregate_handlers();     // aggregates and relations
void fn_install_combine_handlers();       // combine over region
void fn_install_block_handlers();         // block kinds
void fn_install_region_handlers();        // regions
void fn_install_cost_surface_handlers();  // cost surfaces and least-cost paths
void fn_install_matrix_handlers();        // matrices
void fn_install_contagion_handlers();     // contagion
void fn_install_arithmetic_handlers();    // arithmetic and rounding
void fn_install_trigonometry_handlers();  // trigonometric kinds
void fn_install_bit_handlers();           // bit, mask and position kinds
void fn_install_density_handlers();       // probability densities and distributions
