#pragma once

// A plain fixed-size Eigen GRU(2, 32) + Linear(32, 1), the network written the obvious way, for
// the bench to compare the step with. Built once per instruction-set level like the step
// (bench/CMakeLists.txt), each level in an object that keeps only these entry points global.
struct EigenGruBaseline; // opaque

extern "C"
{
// `weights`: the model asset's 3489 values (see GruModel). The state starts at zero.
EigenGruBaseline* morrask_eigen_gru_create_v2 (const float* weights);
EigenGruBaseline* morrask_eigen_gru_create_v3 (const float* weights);
EigenGruBaseline* morrask_eigen_gru_create_v4 (const float* weights);

float morrask_eigen_gru_forward_v2 (EigenGruBaseline*, const float* input);
float morrask_eigen_gru_forward_v3 (EigenGruBaseline*, const float* input);
float morrask_eigen_gru_forward_v4 (EigenGruBaseline*, const float* input);

void morrask_eigen_gru_destroy_v2 (EigenGruBaseline*);
void morrask_eigen_gru_destroy_v3 (EigenGruBaseline*);
void morrask_eigen_gru_destroy_v4 (EigenGruBaseline*);
}
