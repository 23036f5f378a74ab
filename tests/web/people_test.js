'use strict';
require('node:test').test('placeholder', () => {});
