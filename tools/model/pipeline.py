"""The fuzz network's pipeline as a library: training, export, report and shipping.

train.py, export.py, report.py and ship.py are command lines over these functions, one module
per stage:
  paths        where files live; the rate of each network and data set
  windows      the simulated segments, the network's input, training windows and tone batches
  losses       the training loss terms
  schedule     the learning rate's decay in optimiser steps
  checkpoints  reading checkpoints, refusing damaged ones
  training     the training loop (train)
  runs         run records and README.md's table of runs
  inference    the weight file as a model, predictions, validation ESR
  measures     the test measures (numpy only)
  exporting    the weight file, checked against PyTorch
  report_text  REPORT.md's text (no torch)
  reporting    measuring a weight file, metrics.json, plots and audio
  shipping     ship(): the one step that changes committed files
Every training run is recorded (options, git revision, optimiser steps, time) in the checkpoints
it writes and in metrics.json beside them. Runs and reports write under work/ only; ship() changes
the weights in assets/, the checkpoint in ckpt/, the report with its plots and audio, metrics.json
(with the records of the runs behind the weights) and README.md's table of runs, generated from
those records. Importing this module first keeps numpy and torch on one thread.
"""
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
import torch  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
torch.set_num_threads(1)

from checkpoints import load_checkpoint  # noqa: E402,F401
from exporting import EXPORT_BOUND, export_checked  # noqa: E402,F401
from inference import evaluate, model_from_file, predict_all  # noqa: E402,F401
from losses import (chunk_loss, high_band_error, setting_weights, tone_alias_share,  # noqa: E402,F401
                    window_mean_error)
from measures import (BANDS_HZ, EDGE_THRESHOLD, EDGE_TOLERANCE_S, PLAYING_S, PRE_A, SHOW,  # noqa: E402,F401
                      WANDER_HZ, bands_hz, edge_counts, edge_times, error_by_band, esr_sum, low_frequency,
                      match_edges, setting_name, shift_esr, timing_equivalent, worst_windows)
from paths import FS, HERE, ROOT, WEIGHTS, WORK, data_rate, shipped_ckpt, weights_path  # noqa: E402,F401
from report_text import (OVERSAMPLED_BEGIN, OVERSAMPLED_END, against_standard, media_dir,  # noqa: E402,F401
                         report_markdown, splice_oversampled)
from reporting import measure, report, report_shipped, write_media, write_wav  # noqa: E402,F401
from runs import (RUNS_BEGIN, RUNS_END, checkpoint_runs, git_revision, legacy_runs, new_run,  # noqa: E402,F401
                  runs_table, update_readme)
from schedule import STEPS_PER_MINUTE, learning_rate, schedule_steps, steps_at  # noqa: E402,F401
from shipping import ship  # noqa: E402,F401
from training import train  # noqa: E402,F401
from windows import WindowPlan, draw_batch, load_split, make_input, tone_batch, training_data  # noqa: E402,F401
